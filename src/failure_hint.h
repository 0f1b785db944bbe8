// The "提示：" line after a step's failure message: what actually happened and what to do about it,
// told by the failure itself, so that a user is not sent to export cookies that were fine.
#pragma once

#include <string>
#include <string_view>

#include "platform/net/transfer_error.h"

namespace skinprofit {

// The host of `url` as the hints name a site ("steamcommunity.com"); the URL itself when it has none.
std::string siteHost(std::string_view url);

// A request without a reply, by the kind of its failure: `host` is the site asked, `proxy` the
// proxy the request went through (empty: none). One line, line end included.
std::string transferHint(const TransferError& error, std::string_view host, std::string_view proxy);

// The BUFF account check's reply that holds no account id, by its status and body: a login that
// lapsed ("Login Required"), a web page instead of data, a refusal or a passing fault by status,
// or any other reply. One line.
std::string buffAccountHint(long status, std::string_view body);

// Whether a Steam page is its login page (where the site sends a browser that is not logged in).
bool looksLikeSteamLoginPage(std::string_view html);

// The Steam Web API key page that gave no account or no key: `persona` is the account name the page
// shows (empty when none), `loginPage` looksLikeSteamLoginPage's verdict. One line.
std::string steamAccountHint(long status, std::string_view persona, bool loginPage);

}  // namespace skinprofit
