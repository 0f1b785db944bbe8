// The Steam side: proxy choice, cookie import, account check and purchase history.
#pragma once

namespace skinprofit {

void setProxy();
void steamCookies();
void checkSteamAccount();
void steamHistory();

}  // namespace skinprofit
