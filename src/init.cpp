#include "init.h"

namespace skinprofit {

void openLogAndCrashFiles(int, char**) {}

}  // namespace skinprofit
