// The one way the steps send a request.
#pragma once

#include <string_view>

#include "platform/net/http_client.h"

namespace skinprofit {

// `client`'s GET of `url` with `headers`, after which the warnings the client hands back (a cookie
// value that lost bytes on the way out) are written to standard error, one line each.
Result<HttpResponse, TransferError> fetch(HttpClient& client, std::string_view url,
                                          const HeaderMap& headers = {});

}  // namespace skinprofit
