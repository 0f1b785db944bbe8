// The Steam side: its client, the proxy choice, the cookie import, the account check and the
// purchase history with its float lookup.
#pragma once

#include <string>

#include "platform/http_client.h"
#include "run_state.h"

namespace skinprofit {

// steamClient (run_state.h) serves Steam Community and the float-lookup service.

// The proxy URL that httpProxy asks for ("http://127.0.0.1:<port>", the system proxy for -1, else
// empty); prints the system proxy it found.
std::string chooseSteamProxy();
// Sets that proxy on steamClient, if any.
void setProxy();
void steamCookies();
void checkSteamAccount();
void steamHistory();

}  // namespace skinprofit
