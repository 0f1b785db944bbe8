// The Steam side: its client, the proxy choice, the cookie import, the account check and the
// purchase history with its float lookup.
#pragma once

#include "platform/http_client.h"

namespace skinprofit {

// Serves Steam Community and the float-lookup service.
extern HttpClient steamClient;

void setProxy();
void steamCookies();
void checkSteamAccount();
void steamHistory();

}  // namespace skinprofit
