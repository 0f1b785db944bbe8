/*
 * Sorts replies into data, passing faults and final ones, and words the result for the user. It
 * keeps no state and neither sends nor waits: the caller counts the retries and passes the same
 * zero-based number to retryWait and retryLine. The judges test the status before the content and
 * the first match decides, so the order of their checks matters. A default ReplyJudgement means
 * success.
 */
#include "retry_policy.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/json_reading.h"

namespace skinprofit {

namespace {

constexpr std::string_view kBrowserAdvice = "请在浏览器中打开buff，通过验证后再运行程序";
constexpr std::string_view kCookieAdvice = "登录已失效，请重新导出buff cookies后再运行程序";

// Leaves the advice empty: once the retries are used up, refusalLine supplies its own closing
// words.
ReplyJudgement passingFault(ReplyEnding ending, std::string reason) {
    return {ReplyVerdict::Passing, ending, std::move(reason), {}};
}

ReplyJudgement finalFault(ReplyEnding ending, std::string reason, std::string_view advice = {}) {
    return {ReplyVerdict::Final, ending, std::move(reason), std::string(advice)};
}

bool passingStatus(long status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool refusedStatus(long status) { return status == 403 || status == 412; }

// BUFF's "code" when the body is one JSON object whose "code" is a text; else nothing.
struct BuffCode {
    std::string code;
    std::string error;
};
// Validates before parsing, so a cut body gives nothing instead of a half-read code. An array or a
// numeric "code" gives nothing too, and the caller then treats the body as carrying no refusal.
std::optional<BuffCode> buffCode(std::string_view body) {
    if (!isValidJson(body)) return std::nullopt;
    const JsonValue root = parseJson(body);
    if (!root.isObject() || !root.get("code").isString()) return std::nullopt;
    return BuffCode{root.string("code"), root.string("error")};
}

std::string codeText(const BuffCode& code) { return "code:" + code.code + " error:" + code.error; }

std::string statusText(long status, std::string_view body) {
    std::string text = "状态码:" + std::to_string(status);
    if (std::optional<BuffCode> code = buffCode(body)) text += " " + codeText(*code);
    return text;
}

// Leading blanks are skipped, so a page that starts with empty lines still counts. An empty body
// is not a page, which leaves it a passing fault where JSON is expected.
bool looksLikePage(std::string_view body) {
    const std::string_view trimmed = ascii::trim(body, " \t\r\n");
    return !trimmed.empty() && trimmed.front() == '<';
}

}  // namespace

ReplyJudgement judgeTransfer(const TransferError& error) {
    switch (error.kind) {
        case TransferErrorKind::Timeout:
        case TransferErrorKind::HostNotFound:
        case TransferErrorKind::NoNetwork:
        case TransferErrorKind::Connection:
        case TransferErrorKind::Proxy: return passingFault(ReplyEnding::TransferMessage, error.message);
        // A kind not listed above ends the run, so a new TransferErrorKind is retried only once it
        // is added to the cases.
        default: return finalFault(ReplyEnding::TransferMessage, error.message);
    }
}

ReplyJudgement judgeBuffReply(long status, std::string_view body, BuffReplyShape shape) {
    if (refusedStatus(status))
        return finalFault(ReplyEnding::RefusalLine, statusText(status, body), kBrowserAdvice);
    if (passingStatus(status)) return passingFault(ReplyEnding::StatusMessage, statusText(status, body));
    if (status != 200) return finalFault(ReplyEnding::StatusMessage, statusText(status, body));
    // Tested for both shapes, before the shape check: a goods page request can be answered with a
    // JSON refusal, which must not be taken for page content.
    if (std::optional<BuffCode> code = buffCode(body)) {
        if (code->code == "OK") return {};
        if (code->code == "System Error") return passingFault(ReplyEnding::RefusalLine, codeText(*code));
        if (code->code == "Login Required")
            return finalFault(ReplyEnding::RefusalLine, codeText(*code), kCookieAdvice);
        // "Verification" may stand anywhere in the code, while the other codes must match whole.
        if (code->code.find("Verification") != std::string::npos || code->code == "Action Forbidden")
            return finalFault(ReplyEnding::RefusalLine, codeText(*code), kBrowserAdvice);
        return finalFault(ReplyEnding::RefusalLine, codeText(*code));
    }
    if (shape == BuffReplyShape::Json && !isValidJson(body)) {
        if (looksLikePage(body))
            return finalFault(ReplyEnding::RefusalLine, "返回了网页而不是数据(可能是验证码或登录页)",
                              kBrowserAdvice);
        return passingFault(ReplyEnding::RefusalLine, "返回的数据不完整");
    }
    return {};
}

ReplyJudgement judgeHistoryPage(long status, bool accepted, std::int64_t totalCount,
                                std::optional<std::int64_t> firstTotal, std::int64_t knownEvents) {
    const std::string statusPart = "状态码:" + std::to_string(status);
    if (refusedStatus(status)) return finalFault(ReplyEnding::StatusMessage, statusPart);
    if (passingStatus(status)) return passingFault(ReplyEnding::StatusMessage, statusPart);
    if (!accepted)
        return passingFault(ReplyEnding::StatusMessage, statusPart + " 历史记录不完整或success不为true");
    // With a first total of 500, a later 480 is asked again, while 503 is accepted because the
    // history may grow during the read.
    if (firstTotal && (totalCount <= 0 || totalCount < *firstTotal)) {
        return passingFault(ReplyEnding::StatusMessage, "total_count是" + std::to_string(totalCount) +
                                                            "，第一页是" + std::to_string(*firstTotal));
    }
    // Applies to the first page only; the default knownEvents of 0 switches it off, so an empty
    // history is then accepted.
    if (!firstTotal && knownEvents > 0 && totalCount <= 0) {
        return passingFault(ReplyEnding::StatusMessage, "total_count是" + std::to_string(totalCount) +
                                                            "，cache_history.db记录了" +
                                                            std::to_string(knownEvents) + "条");
    }
    return {};
}

std::optional<std::int64_t> readRetryAfter(std::string_view value) {
    const std::string_view digits = ascii::trimBlanks(value);
    // More than 9 digits is far past any wait taken anyway.
    if (digits.empty() || digits.size() > 9 || !ascii::isDigits(digits)) return std::nullopt;
    return std::stoll(std::string(digits));
}

std::int64_t retryWait(std::size_t retry, std::int64_t interval, std::optional<std::int64_t> retryAfter) {
    // The index is clamped, so retries past the table reuse its last wait. Retry 0 with an
    // interval of 45 waits 45, not 30.
    std::int64_t wait = std::max(kRetryWaits[std::min(retry, kRetryWaits.size() - 1)], interval);
    // The outer max keeps the cap from shortening a longer wait: with an interval of 700 and a
    // Retry-After of 900, the cap gives 600 but the wait stays 700.
    if (retryAfter && *retryAfter > wait) wait = std::max(wait, std::min(*retryAfter, kLongestRetryAfter));
    return wait;
}

std::string retryLine(std::string_view site, const ReplyJudgement& judgement, std::int64_t wait,
                      std::size_t retry) {
    return std::string(site) + "暂时无法正常访问(" + judgement.reason + ")，" + std::to_string(wait) +
           "秒后第" + std::to_string(retry + 1) + "次重试\n";
}

std::string refusalLine(const ReplyJudgement& judgement, bool exhausted) {
    // Checked first, because a fault that outlasted its retries is reported as such, not as a
    // refusal.
    if (exhausted) return "buff多次重试后仍未正常响应 " + judgement.reason + " 请稍后再运行程序\n";
    std::string line = "buff拒绝了请求 " + judgement.reason;
    if (!judgement.advice.empty()) line += " " + judgement.advice;
    return line + "\n";
}

}  // namespace skinprofit
