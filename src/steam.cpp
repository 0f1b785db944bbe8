#include "steam.h"

namespace skinprofit {

HttpClient steamClient;

void setProxy() {}
void steamCookies() {}
void checkSteamAccount() {}
void steamHistory() {}

}  // namespace skinprofit
