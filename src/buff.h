// The BUFF side: cookie import, account check and inventory scan.
#pragma once

namespace skinprofit {

void buffCookies();
void checkBuffAccount();
void buffInventory();

}  // namespace skinprofit
