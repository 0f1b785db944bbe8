#include "buff.h"

namespace skinprofit {

void buffCookies() {}
void checkBuffAccount() {}
void buffInventory() {}

}  // namespace skinprofit
