/*
 * Sends requests and repeats those whose outcome is judged a passing fault. The send callback
 * makes each attempt, the judge callback rates a reply, and the loop blocks its caller while it
 * waits.
 */
#include "fetch.h"

#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "settings.h"

namespace skinprofit {

Result<HttpResponse, TransferError> fetch(HttpClient& client, std::string_view url, const HeaderMap& headers,
                                          std::chrono::seconds limit) {
    Result<HttpResponse, TransferError> response = client.get(url, headers, limit);
    // Runs before the response is returned, so warnings appear for failed requests too.
    for (const std::string& warning : client.takeWarnings()) printStandardError(warning + "\n");
    return response;
}

Answer askWithRetries(std::string_view site, std::string_view url,
                      const std::function<Result<HttpResponse, TransferError>()>& send,
                      const std::function<ReplyJudgement(const HttpResponse&)>& judge) {
    for (std::size_t retry = 0;; ++retry) {
        Result<HttpResponse, TransferError> response = send();
        ReplyJudgement judgement = response ? judge(*response) : judgeTransfer(response.failure());
        // The first send has retry 0, so there is one more send than there are entries in
        // kRetryWaits; four waits allow five sends. The response is moved only here, when the loop
        // ends.
        if (judgement.verdict != ReplyVerdict::Passing || retry == kRetryWaits.size())
            return Answer{std::move(response), std::move(judgement)};
        // Only a reply can carry a retry-after value.
        const std::optional<std::int64_t> retryAfter =
            response ? readRetryAfter(response->retryAfter) : std::nullopt;
        const std::int64_t wait = retryWait(retry, interval, retryAfter);
        print(retryLine(site, judgement, wait, retry));
        logger.warn()
            .str("URL", url)
            .str("reason", judgement.reason)
            .integer("attempt", static_cast<std::int64_t>(retry + 1))
            .integer("wait", wait)
            .msg("retry");
        appClock().sleepFor(std::chrono::seconds(wait));
    }
}

}  // namespace skinprofit
