#include "cache.h"

namespace skinprofit {

void readCache() {}
void saveCache() {}

}  // namespace skinprofit
