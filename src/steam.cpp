#include "steam.h"

namespace skinprofit {

void setProxy() {}
void steamCookies() {}
void checkSteamAccount() {}
void steamHistory() {}

}  // namespace skinprofit
