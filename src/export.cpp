#include "export.h"

namespace skinprofit {

void exportReport() {}

}  // namespace skinprofit
