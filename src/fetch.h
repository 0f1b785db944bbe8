// The one way the steps send a request, and the one way they ask again after a passing fault.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/net/http_client.h"
#include "retry_policy.h"

namespace skinprofit {

// `client`'s GET of `url` with `headers` within `limit`, after which the warnings the client hands
// back (a cookie value that lost bytes on the way out) are written to standard error, one line each.
Result<HttpResponse, TransferError> fetch(HttpClient& client, std::string_view url,
                                          const HeaderMap& headers = {},
                                          std::chrono::seconds limit = kRequestTimeLimit);

// The last answer of a request asked up to five times, with its judgement: Success, Final, or
// Passing when the last try failed too.
struct Answer {
    Result<HttpResponse, TransferError> response;
    ReplyJudgement judgement;
};

// Sends `send` and judges what comes back (a reply by `judge`, no reply by judgeTransfer). While
// that is a passing fault and tries are left, it prints the retry line naming `site`, writes the
// warn event "retry" ("URL", "reason", "attempt", "wait"), waits through appClock() and sends again.
Answer askWithRetries(std::string_view site, std::string_view url,
                      const std::function<Result<HttpResponse, TransferError>()>& send,
                      const std::function<ReplyJudgement(const HttpResponse&)>& judge);

}  // namespace skinprofit
