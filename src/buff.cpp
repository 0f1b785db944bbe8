#include "buff.h"

namespace skinprofit {

HttpClient buffClient;
HeaderMap buffHeaders;

void buildBuffHeaders() {}

void buffCookies() {}
void checkBuffAccount() {}
void buffInventory() {}

}  // namespace skinprofit
