// The BUFF side: its client and header set, the cookie import, the account check and the
// inventory scan.
#pragma once

#include "platform/http_client.h"
#include "run_state.h"

namespace skinprofit {

// buffClient (run_state.h) serves every BUFF request. buffHeaders holds the ten headers that make
// our requests look like the BUFF page's own script requests; empty until buffCookies() builds it.
// Names are stored in lower case.

// Replaces buffHeaders by its ten entries.
void buildBuffHeaders();

void buffCookies();
void checkBuffAccount();
void buffInventory();

}  // namespace skinprofit
