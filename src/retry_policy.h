// Which answers of the sites are data, which are passing faults that are asked again after a wait,
// and which end the run; how long to wait before asking again; and the lines that say so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/transfer_error.h"

namespace skinprofit {

enum class ReplyVerdict {
    Success,  // the reply is read as data
    Passing,  // a passing fault: asked again after a wait
    Final,    // asked no more: the run ends
};

// How a step words an answer that ends the run.
enum class ReplyEnding {
    TransferMessage,  // the step's own line for a request without a reply
    StatusMessage,    // the step's own line for a reply it cannot use (its status, its body)
    RefusalLine,      // refusalLine(): BUFF's code and error text (or what came instead) and what to do
};

struct ReplyJudgement {
    ReplyVerdict verdict = ReplyVerdict::Success;
    ReplyEnding ending = ReplyEnding::StatusMessage;
    std::string reason;  // the status, BUFF's code and error text, or the transfer's error
    std::string advice;  // what the user is to do, for a final refusal; empty when BUFF's words are all

    bool operator==(const ReplyJudgement&) const = default;
};

// A request without a reply: a time-out, a broken or refused connection or a proxy that did not
// answer passes; anything else (TLS, redirects, size, a damaged reply) is final.
ReplyJudgement judgeTransfer(const TransferError& error);

// What a BUFF reply is expected to be: JSON (sell orders, inventory pages) or a web page (goods pages).
enum class BuffReplyShape { Json, Page };

// A BUFF reply by its status and body. 403 and 412 are final, 429 and 500/502/503/504 pass, any
// other status but 200 is final. Under 200, a JSON object whose "code" is a text other than "OK"
// is BUFF's refusal: "System Error" (its rate limit and queue) passes, every other code is final.
// Where JSON is expected, a body that is not one whole JSON value is no reply either: a web page
// (a captcha or login page, which only a person can pass) is final, anything else (a cut reply)
// passes. Any other reply is data, read as before.
ReplyJudgement judgeBuffReply(long status, std::string_view body, BuffReplyShape shape);

// A Steam history page by its status, whether it was accepted (whole, "success" true), its
// total_count and, after the first page, the first page's total_count. 403 and 412 are final;
// 429 and 500/502/503/504, a page not accepted, and a later page whose total is 0 or below the
// first page's (a throttled page can come back as an empty success) pass. So does a first page
// whose total is 0 when the history file knows `knownEvents` > 0 events: a history does not
// lose all of its events, and an empty read would replace the file's.
ReplyJudgement judgeHistoryPage(long status, bool accepted, std::int64_t totalCount,
                                std::optional<std::int64_t> firstTotal, std::int64_t knownEvents = 0);

// The waits before the four more tries, in seconds.
inline constexpr std::array<std::int64_t, 4> kRetryWaits{30, 60, 120, 300};
// The longest wait a Retry-After may ask for.
inline constexpr std::int64_t kLongestRetryAfter = 600;

// A Retry-After value in whole seconds ("120"); nothing for a date or anything else.
std::optional<std::int64_t> readRetryAfter(std::string_view value);

// The wait before retry `retry` (0 for the first): its place in kRetryWaits, at least `interval`;
// a Retry-After above that replaces it, up to kLongestRetryAfter.
std::int64_t retryWait(std::size_t retry, std::int64_t interval, std::optional<std::int64_t> retryAfter);

// "buff暂时无法正常访问(状态码:429)，30秒后第1次重试\n": `site` is "buff" or "steam".
std::string retryLine(std::string_view site, const ReplyJudgement& judgement, std::int64_t wait,
                      std::size_t retry);

// The line of a BUFF answer that ends the run with a RefusalLine ending; `exhausted` when it was
// a passing fault that did not pass.
std::string refusalLine(const ReplyJudgement& judgement, bool exhausted);

}  // namespace skinprofit
