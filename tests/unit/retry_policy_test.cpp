// Which answers are data, passing faults or final, the waits before asking again, and the step
// helper that asks again (with the test clock, without the network).
#include <gtest/gtest.h>

#include <deque>

#include "fetch.h"
#include "retry_policy.h"
#include "run_state.h"
#include "settings.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// Advice expected where a person can clear the refusal in a browser: the verification and
// forbidden codes, a web page that comes under 200, and the statuses 403 and 412. It is compared
// in full, so new wording must be changed here too.
constexpr std::string_view kBrowser = "请在浏览器中打开buff，通过验证后再运行程序";
// Expected for the code Login Required whatever the error text says, since the English and the
// Chinese reply both map to it. RetryWaits.Lines spells the same sentence out again.
constexpr std::string_view kCookies = "登录已失效，请重新导出buff cookies后再运行程序";

// The status outranks the body: the 502 row holds HTML but is reported as 状态码:502, not as a web
// page. Under 200 the body decides, and only a code that is text and differs from OK is a refusal.
// A missing code, a numeric one or a bare null still counts as data.
TEST(ReplyJudgement, SellOrderRepliesAsTheRealSiteSendsThem) {
    using V = ReplyVerdict;
    using E = ReplyEnding;
    // An expected value of {} is the default judgement, meaning success with no reason and no
    // advice. The other rows give verdict, ending, reason and advice in that order, and an empty
    // last text means that nothing is advised.
    struct Case {
        const char* name;
        long status;
        std::string body;
        ReplyJudgement expected;
    } cases[] = {
        {"OK with orders", 200, R"({"code":"OK","data":{"items":[{"price":"12.5"}]},"msg":null})", {}},
        {"OK with none", 200, R"({"code":"OK","data":{"items":[]},"msg":null})", {}},
        {"no code", 200, R"({"data":{"items":[]}})", {}},
        {"code that is no text", 200, R"({"code":0,"data":{"items":[]}})", {}},
        {"JSON that is no object", 200, "null", {}},
        {"rate limit",
         200,
         R"({"code":"System Error","error":"访问频率过高, 请稍后重试……"})",
         {V::Passing, E::RefusalLine, "code:System Error error:访问频率过高, 请稍后重试……", ""}},
        {"queue",
         200,
         R"({"code":"System Error","error":"系统繁忙, 请求排队中…"})",
         {V::Passing, E::RefusalLine, "code:System Error error:系统繁忙, 请求排队中…", ""}},
        {"session ended",
         200,
         R"({"code":"Login Required","error":"Please login.","extra":null})",
         {V::Final, E::RefusalLine, "code:Login Required error:Please login.", std::string(kCookies)}},
        {"session ended, Chinese",
         200,
         R"({"code":"Login Required","error":"请先登录"})",
         {V::Final, E::RefusalLine, "code:Login Required error:请先登录", std::string(kCookies)}},
        {"verification",
         200,
         R"({"code":"Steam Logged In Needs Verification","error":"需要进行身份验证","extra":{"url":"x"}})",
         {V::Final, E::RefusalLine, "code:Steam Logged In Needs Verification error:需要进行身份验证",
          std::string(kBrowser)}},
        {"forbidden",
         200,
         R"({"code":"Action Forbidden","error":"操作被禁止"})",
         {V::Final, E::RefusalLine, "code:Action Forbidden error:操作被禁止", std::string(kBrowser)}},
        {"unknown code",
         200,
         R"({"code":"Too Many Requests","error":"Too Many Requests"})",
         {V::Final, E::RefusalLine, "code:Too Many Requests error:Too Many Requests", ""}},
        {"captcha page under 200",
         200,
         "\n <!DOCTYPE html><html><body>请完成验证</body></html>",
         {V::Final, E::RefusalLine, "返回了网页而不是数据(可能是验证码或登录页)", std::string(kBrowser)}},
        {"cut reply",
         200,
         R"({"code":"OK","data":{"items":[{"price":"12)",
         {V::Passing, E::RefusalLine, "返回的数据不完整", ""}},
        {"empty reply", 200, "", {V::Passing, E::RefusalLine, "返回的数据不完整", ""}},
        {"429 with body null", 429, "null", {V::Passing, E::StatusMessage, "状态码:429", ""}},
        {"429 with BUFF's object",
         429,
         R"({"code":"System Error","error":"访问频率过高"})",
         {V::Passing, E::StatusMessage, "状态码:429 code:System Error error:访问频率过高", ""}},
        {"502 page",
         502,
         "<html><body><h1>502 Bad Gateway</h1></body></html>",
         {V::Passing, E::StatusMessage, "状态码:502", ""}},
        {"500", 500, "", {V::Passing, E::StatusMessage, "状态码:500", ""}},
        {"503", 503, "busy", {V::Passing, E::StatusMessage, "状态码:503", ""}},
        {"504", 504, "", {V::Passing, E::StatusMessage, "状态码:504", ""}},
        {"403",
         403,
         "<html>Forbidden</html>",
         {V::Final, E::RefusalLine, "状态码:403", std::string(kBrowser)}},
        {"412", 412, "", {V::Final, E::RefusalLine, "状态码:412", std::string(kBrowser)}},
        {"404", 404, "not found", {V::Final, E::StatusMessage, "状态码:404", ""}},
    };
    for (const Case& c : cases) {
        // The whole judgement is compared, so a right verdict with a wrong reason fails too.
        // EXPECT lets the remaining rows run, and the name tells which one failed.
        EXPECT_EQ(judgeBuffReply(c.status, c.body, BuffReplyShape::Json), c.expected) << c.name;
    }
}

// With the Page shape the same kind of HTML that is a refusal under Json is the wanted answer, so
// the caller's choice of shape decides. JSON that arrives in place of a page is still read for its
// code.
TEST(ReplyJudgement, GoodsPagesAreWebPages) {
    const std::string page = "<!DOCTYPE html><html>var filter_data_selling = {} fdm.register</html>";
    EXPECT_EQ(judgeBuffReply(200, page, BuffReplyShape::Page), ReplyJudgement{});
    EXPECT_EQ(judgeBuffReply(200, "", BuffReplyShape::Page), ReplyJudgement{});  // no filter data: as before
    EXPECT_EQ(
        judgeBuffReply(200, R"({"code":"Login Required","error":"请先登录"})", BuffReplyShape::Page).verdict,
        ReplyVerdict::Final);
    EXPECT_EQ(judgeBuffReply(200, R"({"code":"System Error","error":"x"})", BuffReplyShape::Page).verdict,
              ReplyVerdict::Passing);
    // The body is the page accepted above with 200; status 500 alone turns it into a passing
    // fault.
    EXPECT_EQ(judgeBuffReply(500, page, BuffReplyShape::Page).verdict, ReplyVerdict::Passing);
}

// Covers requests that ended without any HTTP reply, where only the kind of error can decide
// whether asking again makes sense.
TEST(ReplyJudgement, NoReplyPassesOnlyForTimeOutsConnectionsAndProxies) {
    // Passing kinds lead to another request, Final ones end at once. A kind without a row here is
    // not checked, so a new one needs its own line.
    const std::pair<TransferErrorKind, ReplyVerdict> cases[] = {
        {TransferErrorKind::Timeout, ReplyVerdict::Passing},
        {TransferErrorKind::Connection, ReplyVerdict::Passing},
        {TransferErrorKind::HostNotFound, ReplyVerdict::Passing},  // a DNS hiccup passes too
        {TransferErrorKind::NoNetwork, ReplyVerdict::Passing},
        {TransferErrorKind::Proxy, ReplyVerdict::Passing},
        {TransferErrorKind::Tls, ReplyVerdict::Final},
        {TransferErrorKind::TooManyRedirects, ReplyVerdict::Final},
        {TransferErrorKind::TooLarge, ReplyVerdict::Final},
        {TransferErrorKind::Other, ReplyVerdict::Final},
    };
    for (const auto& [kind, verdict] : cases) {
        const ReplyJudgement judgement = judgeTransfer({kind, "the error"});
        EXPECT_EQ(judgement.verdict, verdict) << testing::transferErrorKindName(kind);
        // Ending and reason do not depend on the kind: the transfer's own message is handed on
        // unchanged, ready for the console and the log.
        EXPECT_EQ(judgement.ending, ReplyEnding::TransferMessage);
        EXPECT_EQ(judgement.reason, "the error");
    }
}

// History pages are judged by status first: 403 and 412 are final even when the page was accepted,
// while 429 and the 5xx rows pass with the bare status as reason. Then acceptance counts, and last
// the total, because a throttled reply can look valid and yet report too few events.
TEST(ReplyJudgement, HistoryPages) {
    using V = ReplyVerdict;
    struct Case {
        const char* name;
        long status;
        bool accepted;
        std::int64_t total;
        // Empty while the first page itself is judged. Later pages are held against it: 251 after
        // 250 is growth and succeeds, 120 or 0 after 250 is asked again. When the file's count is
        // known as well, the reason for a later page still names the first page's total.
        std::optional<std::int64_t> firstTotal;
        V verdict;
        const char* reason;
        std::int64_t knownEvents = 0;  // the history file's total_count, when the file is in use
    } cases[] = {
        {"first page", 200, true, 250, std::nullopt, V::Success, ""},
        {"first page, total 0, the file knows events", 200, true, 0, std::nullopt, V::Passing,
         "total_count是0，cache_history.db记录了250条", 250},
        {"first page below the file's count: read whole, not asked again", 200, true, 120, std::nullopt,
         V::Success, "", 250},
        {"later page, total 0, the file knows events", 200, true, 0, 250, V::Passing,
         "total_count是0，第一页是250", 250},
        {"first page of an empty history", 200, true, 0, std::nullopt, V::Success, ""},
        {"later page", 200, true, 250, 250, V::Success, ""},
        {"later page, the history grew", 200, true, 251, 250, V::Success, ""},
        {"throttled: total 0", 200, true, 0, 250, V::Passing, "total_count是0，第一页是250"},
        {"throttled: total below the first", 200, true, 120, 250, V::Passing,
         "total_count是120，第一页是250"},
        {"not accepted", 200, false, 0, std::nullopt, V::Passing,
         "状态码:200 历史记录不完整或success不为true"},
        {"429 with body null", 429, false, 0, 250, V::Passing, "状态码:429"},
        {"maintenance", 502, false, 0, 250, V::Passing, "状态码:502"},
        {"500", 500, false, 0, std::nullopt, V::Passing, "状态码:500"},
        {"403", 403, false, 0, std::nullopt, V::Final, "状态码:403"},
        {"412 even with success", 412, true, 250, std::nullopt, V::Final, "状态码:412"},
        {"404 not accepted", 404, false, 0, std::nullopt, V::Passing,
         "状态码:404 历史记录不完整或success不为true"},
    };
    for (const Case& c : cases) {
        const ReplyJudgement judgement =
            judgeHistoryPage(c.status, c.accepted, c.total, c.firstTotal, c.knownEvents);
        EXPECT_EQ(judgement.verdict, c.verdict) << c.name;
        EXPECT_EQ(judgement.reason, c.reason) << c.name;
    }
}

// The wait is the larger of the sequence step and the interval, and Retry-After can raise it up to
// 600 but not lower it. For retry 1, interval 3 and Retry-After 600: max(60, 3) is 60, raised to
// 600.
TEST(RetryWaits, SequenceIntervalAndRetryAfter) {
    struct Case {
        // Counts from 0, so 0 is the wait before the first repeat and 3 the one before the last.
        std::size_t retry;
        std::int64_t interval;
        std::optional<std::int64_t> retryAfter;
        std::int64_t wait;
    } cases[] = {
        {0, 3, std::nullopt, 30},
        {1, 3, std::nullopt, 60},
        {2, 3, std::nullopt, 120},
        {3, 3, std::nullopt, 300},
        {0, 45, std::nullopt, 45},
        {3, 400, std::nullopt, 400},
        {0, 3, 10, 30},  // below the wait: the wait stays
        {0, 3, 90, 90},
        {1, 3, 600, 600},
        {3, 3, 3600, 600},    // up to 600 s
        {0, 700, 3600, 700},  // never below the interval
    };
    for (const Case& c : cases) {
        // The -1 appears only in the failure message and marks a row without Retry-After; no row
        // uses a negative value.
        EXPECT_EQ(retryWait(c.retry, c.interval, c.retryAfter), c.wait)
            << c.retry << " " << c.interval << " " << c.retryAfter.value_or(-1);
    }
    EXPECT_EQ(readRetryAfter("120"), 120);
    // Four digits and more are read too: a 429 that asks for an hour waits the longest wait.
    EXPECT_EQ(readRetryAfter("3600"), 3600);
    // Reading and limiting are separate steps: readRetryAfter returns the full 3600, and retryWait
    // cuts it to 600.
    EXPECT_EQ(retryWait(0, 3, readRetryAfter("3600")), 600);
    EXPECT_EQ(readRetryAfter("123456789"), 123456789);
    EXPECT_EQ(readRetryAfter(" 7 "), 7);
    EXPECT_EQ(readRetryAfter("0"), 0);
    EXPECT_EQ(readRetryAfter(""), std::nullopt);
    EXPECT_EQ(readRetryAfter("1.5"), std::nullopt);
    // Only plain digits, with blanks around them allowed, are taken as seconds. A sign, a fraction
    // or the header's date form gives nullopt, and the wait then follows the sequence.
    EXPECT_EQ(readRetryAfter("-5"), std::nullopt);
    EXPECT_EQ(readRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt);
    // Twenty nines exceed the largest 64-bit signed value, about 9.2e18. The result is nullopt,
    // not a wrapped or clamped number.
    EXPECT_EQ(readRetryAfter("99999999999999999999"), std::nullopt);
}

TEST(RetryWaits, Lines) {
    // One judgement feeds both texts below, so the reason must read well in the middle of a retry
    // line and in a refusal line.
    const ReplyJudgement limited =
        judgeBuffReply(200, R"({"code":"System Error","error":"访问频率过高"})", BuffReplyShape::Json);
    // The last argument counts from 0 while the text counts from 1, hence 0 gives 第1次.
    EXPECT_EQ(retryLine("buff", limited, 30, 0),
              "buff暂时无法正常访问(code:System Error error:访问频率过高)，30秒后第1次重试\n");
    // The flag picks the wording: true after the retries were used up, with the advice to run
    // again later, false for an answer that was final at once.
    EXPECT_EQ(refusalLine(limited, true),
              "buff多次重试后仍未正常响应 code:System Error error:访问频率过高 请稍后再运行程序\n");
    EXPECT_EQ(refusalLine(judgeBuffReply(200, R"({"code":"Login Required","error":"Please login."})",
                                         BuffReplyShape::Json),
                          false),
              "buff拒绝了请求 code:Login Required error:Please login. 登录已失效，请重新导出buff "
              "cookies后再运行程序\n");
    // A code without advice ends right after the reason, with no trailing blank before the line
    // break.
    EXPECT_EQ(refusalLine(judgeBuffReply(200, R"({"code":"Odd","error":"怪"})", BuffReplyShape::Json), false),
              "buff拒绝了请求 code:Odd error:怪\n");
}

// A sender that hands out scripted answers, one per call.
class Script {
public:
    explicit Script(std::deque<Result<HttpResponse, TransferError>> answers) : answers_(std::move(answers)) {}
    // Needs an answer left in the queue, since front() on an empty deque is undefined. Give a
    // script as many answers as the test expects requests.
    Result<HttpResponse, TransferError> operator()() {
        ++sent;
        Result<HttpResponse, TransferError> next = answers_.front();
        answers_.pop_front();
        return next;
    }
    int sent = 0;

private:
    std::deque<Result<HttpResponse, TransferError>> answers_;
};

// Fits judgeBuffReply to the judge parameter of askWithRetries. It takes a reply only, so transfer
// errors are judged without it.
ReplyJudgement judgeJson(const HttpResponse& reply) {
    return judgeBuffReply(reply.status, reply.body, BuffReplyShape::Json);
}

// Waits are recorded in clock.sleeps, and console and log text is captured, so a test can check
// all that a retry leaves behind. The three members are new for each test.
class AskWithRetries : public testing::RunStateTest {
protected:
    testing::TestClock clock{1700000000};
    testing::ConsoleCapture console;
    testing::LogCapture log;
};

// The count runs on across different kinds of fault: a refusal takes the 30 second wait, the
// timeout after it the 60 second one, not 30 again.
TEST_F(AskWithRetries, PassingFaultsAreAskedAgainUntilTheyPass) {
    // Kept below each step of the sequence, so the waits seen are the sequence's own.
    interval = 3;
    const HttpResponse limited{200, R"({"code":"System Error","error":"访问频率过高"})", ""};
    const HttpResponse ok{200, R"({"code":"OK","data":{"items":[]}})", ""};
    Script script({limited, TransferError{TransferErrorKind::Timeout, "timed out"}, ok});
    // std::ref makes the call use this very script. With a copy, sent would still be 0 when it is
    // checked below.
    Answer answer = askWithRetries("buff", "https://b/x", std::ref(script), judgeJson);
    EXPECT_EQ(answer.judgement.verdict, ReplyVerdict::Success);
    EXPECT_EQ(answer.response->body, ok.body);
    EXPECT_EQ(script.sent, 3);
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{30, 60}));
    EXPECT_EQ(console.text(),
              "buff暂时无法正常访问(code:System Error error:访问频率过高)，30秒后第1次重试\n"
              "buff暂时无法正常访问(timed out)，60秒后第2次重试\n");
    const std::string events = log.text();
    // The searched text stops at the time field, whose value is left out of the comparison, and so
    // it also fixes the order of the fields before it.
    EXPECT_NE(
        events.find(R"({"level":"warn","URL":"https://b/x","reason":"code:System Error error:访问频率过高",)"
                    R"("attempt":1,"wait":30,"time":)"),
        std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("reason":"timed out","attempt":2,"wait":60,"time":)"), std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("message":"retry")"), std::string::npos) << events;
}

TEST_F(AskWithRetries, FourMoreTriesThenTheLastAnswerWithItsJudgement) {
    interval = 3;
    // Five answers are the first request plus four repeats. Each carries Retry-After 120 as its
    // third member.
    std::deque<Result<HttpResponse, TransferError>> answers(5, HttpResponse{429, "null", "120"});
    Script script(answers);
    Answer answer = askWithRetries("steam", "https://s/h", std::ref(script), judgeJson);
    EXPECT_EQ(script.sent, 5);
    // When the tries run out the verdict stays Passing, so the caller can tell a fault that lasted
    // from a Final refusal, and the last response is still there to inspect.
    EXPECT_EQ(answer.judgement.verdict, ReplyVerdict::Passing);
    EXPECT_EQ(answer.response->status, 429);
    // Retry-After 120 replaces the shorter waits, not the longer one.
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{120, 120, 120, 300}));
    // rfind with position 0 matches only at the start, so this checks the first line and leaves
    // the three that follow it open.
    EXPECT_EQ(console.text().rfind("steam暂时无法正常访问(状态码:429)，120秒后第1次重试\n", 0), 0u)
        << console.text();
}

// The replies stand for a refusal by code, a refusal by status, and data; {} has no code and is
// therefore a success.
TEST_F(AskWithRetries, FinalAnswersAndSuccessAreNotAskedAgain) {
    interval = 3;
    for (const HttpResponse& reply : {HttpResponse{200, R"({"code":"Login Required","error":"x"})", ""},
                                      HttpResponse{403, "", ""}, HttpResponse{200, "{}", ""}}) {
        Script script({reply});
        Answer answer = askWithRetries("buff", "https://b/x", std::ref(script), judgeJson);
        EXPECT_EQ(script.sent, 1) << reply.body;
    }
    Script refused({TransferError{TransferErrorKind::Tls, "bad certificate"}});
    EXPECT_EQ(askWithRetries("buff", "https://b/x", std::ref(refused), judgeJson).judgement.verdict,
              ReplyVerdict::Final);
    // Clock and console were shared by all four requests above, so one check shows that none of
    // them waited. The empty console also shows that askWithRetries prints no refusal itself; that
    // is left to its caller.
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(console.text(), "");
}

}  // namespace
}  // namespace skinprofit
