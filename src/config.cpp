#include "config.h"

namespace skinprofit {

void readConfig() {}

}  // namespace skinprofit
