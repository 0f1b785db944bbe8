// The paced, cached page fetch against the BUFF stand-in, with a fake clock; and the float lookups
// that stop after failures in a row, against the float stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "asset_paintwear.h"
#include "buff.h"
#include "cache.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "run_state.h"
#include "settings.h"
#include "standin_process.h"
#include "steam.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

using testing::recordedHeader;
using testing::StandIn;

// The time in request URLs is counted from here; after one pause of 5 seconds it is 1700000005.
constexpr long long kStart = 1700000000;

// Points the page fetch at the local BUFF server and captures what a run would show: console text,
// log events and the pauses taken. The clock is fake, so pauses are recorded and move its time
// forward without real waiting.
class PageFetch : public testing::RunStateTest {
protected:
    void SetUp() override {
        RunStateTest::SetUp();
        buffOrigin = StandIn::shared().origin("buff");
        // Seconds of pause before a page is asked for; it is the first 5 in the lists of sleeps
        // below.
        interval = 5;
        buffHeaders = {{"accept", "application/json, text/javascript, */*; q=0.01"},
                       {"referer", buffOrigin + "/goods/1"},
                       {"x-requested-with", "XMLHttpRequest"}};
    }
    std::string logText() const { return log_.text(); }
    const std::string& console() const { return console_.text(); }
    // For fetches that must end the run: checks that RunEnded is thrown and returns a copy of
    // everything printed until then.
    std::string fetchExpectingEnd(const std::string& url) {
        EXPECT_THROW(getPageSource(url), RunEnded);
        return console();
    }
    testing::TestClock clock{kStart};
    testing::ConsoleCapture console_;
    testing::LogCapture log_;
};

TEST_F(PageFetch, GoodsPageIsFetchedAfterThePauseThenServedFromTheCache) {
    auto& sites = StandIn::shared();
    // The URL ends in a fragment, so the time suffix added at its end lands there as well. The API
    // test below has no fragment and sees the suffix in the request.
    const std::string url = buffOrigin + "/goods/33815?from=market#tab=selling";
    // The server object is shared between tests and keeps its record of requests, so counts are
    // taken relative to this one.
    const auto before = sites.requests("buff", "/goods/33815").size();

    std::string page = getPageSource(url);
    EXPECT_EQ(clock.sleeps, std::vector<long long>{5});
    EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);  // the whole page the first time
    // The key is the URL as the caller gave it, without the time suffix; otherwise a later call at
    // another time could not find the entry.
    ASSERT_EQ(pageCache.count(url), 1u);
    const std::string segment = pageCache[url];
    // The cached segment starts right after the equals sign of the filter data and stops before
    // the closing `fdm` call, so neither marker is part of it.
    EXPECT_EQ(segment.rfind(" {\n        game: \"csgo\",", 0), 0u) << segment;
    EXPECT_NE(segment.find("paintwear_choices: [[\"0.00\", \"0.07\"]"), std::string::npos);
    EXPECT_EQ(segment.find("fdm"), std::string::npos);

    auto requests = sites.requests("buff", "/goods/33815");
    ASSERT_EQ(requests.size(), before + 1);
    // The suffix went into the fragment, which is not sent.
    EXPECT_EQ(requests.back()["target"], "/goods/33815?from=market");
    EXPECT_EQ(recordedHeader(requests.back(), "X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(recordedHeader(requests.back(), "Referer"), buffOrigin + "/goods/1");
    // The suffix holds the time after the pause, not the time of the call, hence kStart + 5.
    const std::string finalURL = url + "&_=" + std::to_string(kStart + 5);
    EXPECT_NE(logText().find("\"finalURL\":\"" + finalURL + "\",\"time\":"), std::string::npos) << logText();
    EXPECT_NE(logText().find("\"message\":\"get raw\""), std::string::npos);
    EXPECT_EQ(console(), "");

    // Second time: no pause, no request, the line and the log event, only the segment.
    EXPECT_EQ(getPageSource(url), segment);
    // Still one entry: a cache hit returns before the pause, not just before the request.
    EXPECT_EQ(clock.sleeps, std::vector<long long>{5});
    EXPECT_EQ(sites.requests("buff", "/goods/33815").size(), before + 1);
    EXPECT_EQ(console(), "网页:" + url + " 已有磨损度区间记录\n");
    EXPECT_NE(logText().find("{\"level\":\"info\",\"URL\":\"" + url + "\",\"time\":"), std::string::npos);
    EXPECT_NE(logText().find("\"message\":\"cache hit\""), std::string::npos);
}

TEST_F(PageFetch, EntryLoadedFromTheCacheFileAnswersWithoutTraffic) {
    auto& sites = StandIn::shared();
    const std::string url = buffOrigin + "/goods/99?from=market#tab=selling";
    pageCache[url] = "cached segment";
    // Without a path this counts requests for the whole site, so traffic to some other page would
    // show too.
    const auto before = sites.requests("buff").size();
    EXPECT_EQ(getPageSource(url), "cached segment");
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(sites.requests("buff").size(), before);
}

// These replies never enter the page cache, so each call pauses and sends its own request. The
// suffixes differ by one pause: 1700000005, then 1700000010.
TEST_F(PageFetch, ApiRepliesAreFetchedEveryTimeWithTheTimestampInTheQuery) {
    auto& sites = StandIn::shared();
    const std::string url =
        buffOrigin +
        "/api/market/goods/sell_order?game=csgo&goods_id=871&page_num=1&sort_by=default&mode=&"
        "allow_tradable_cooldown=1";
    std::string first = getPageSource(url);
    std::string second = getPageSource(url);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("\"price\": \"2.35\""), std::string::npos) << first;
    EXPECT_TRUE(pageCache.empty());
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{5, 5}));
    auto requests = sites.requests("buff", "/api/market/goods/sell_order");
    // Other tests ask for the same path, so only the last two records are taken to be this test's
    // own.
    ASSERT_GE(requests.size(), 2u);
    // The recorded target begins at the path, so the origin is cut off before comparing.
    const std::string path = url.substr(buffOrigin.size());
    EXPECT_EQ(requests[requests.size() - 2]["target"], path + "&_=" + std::to_string(kStart + 5));
    EXPECT_EQ(requests[requests.size() - 1]["target"], path + "&_=" + std::to_string(kStart + 10));
}

// A goods page that lacks the filter data is not an error that ends the run. It yields empty text
// and leaves no cache entry, so the second call pauses and asks again.
TEST_F(PageFetch, PageWithoutFilterDataGivesEmptyTextAndIsFetchedAgain) {
    auto& sites = StandIn::shared();
    const std::string url = buffOrigin + "/goods/5550001?from=market#tab=selling";  // unknown goods
    EXPECT_EQ(getPageSource(url), "");
    EXPECT_EQ(getPageSource(url), "");
    EXPECT_TRUE(pageCache.empty());
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{5, 5}));
    // An absolute count, unlike in the other tests: it holds as long as no other test on this
    // server asks for goods 5550001.
    EXPECT_EQ(sites.requests("buff", "/goods/5550001").size(), 2u);
}

// A 429 counts as passing: one first try and four retries make five requests. The waits grow from
// 30 to 300 seconds, and the usual 5-second pause comes only before the first try.
TEST_F(PageFetch, PassingStatusIsAskedAgainThenEndsTheRunWithTheWholeBody) {
    auto& sites = StandIn::shared();
    const std::string path = "/__test/status";
    const std::string url = buffOrigin + path + "?code=429&body=Too%20Many%20Requests";
    const auto before = sites.requests("buff", path).size();
    const std::string retries =
        "buff暂时无法正常访问(状态码:429)，30秒后第1次重试\n"
        "buff暂时无法正常访问(状态码:429)，60秒后第2次重试\n"
        "buff暂时无法正常访问(状态码:429)，120秒后第3次重试\n"
        "buff暂时无法正常访问(状态码:429)，300秒后第4次重试\n";
    EXPECT_EQ(fetchExpectingEnd(url),
              retries + "网页状态码不正常 状态码:429, 数据:Too Many Requests 请重新运行程序");
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{5, 30, 60, 120, 300}));
    EXPECT_EQ(sites.requests("buff", path).size(), before + 5);
    EXPECT_EQ(logText().find("get raw"), std::string::npos);
    // The last retry is logged with its number and wait; no fifth wait follows, as the run ends
    // after the fifth reply.
    EXPECT_NE(logText().find(R"("attempt":4,"wait":300,)"), std::string::npos) << logText();
    EXPECT_TRUE(pageCache.empty());
}

// A 404 is not asked again, so the single sleep is the normal pause and no retry line comes before
// the message.
TEST_F(PageFetch, FinalStatusEndsTheRunAtOnce) {
    const std::string url = buffOrigin + "/__test/status?code=404&body=gone";
    EXPECT_EQ(fetchExpectingEnd(url), "网页状态码不正常 状态码:404, 数据:gone 请重新运行程序");
    EXPECT_EQ(clock.sleeps, std::vector<long long>{5});
}

TEST_F(PageFetch, AQueuedReplyAnswersOnceAheadOfTheSite) {
    auto& sites = StandIn::shared();
    const std::string path = "/api/market/goods/sell_order";
    sites.queueReply("buff", path, {503, "busy", "text/plain"});
    const std::string url = buffOrigin + path + "?game=csgo&goods_id=871&page_num=1";
    // Used up by the first try: the one after the wait gets the site's own reply.
    EXPECT_NE(getPageSource(url).find("\"price\": \"2.35\""), std::string::npos);
    EXPECT_EQ(console(), "buff暂时无法正常访问(状态码:503)，30秒后第1次重试\n");
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{5, 30}));
}

// The reply has status 200, so the refusal can be told only from the code and error in its JSON
// body. It is not retried, and it is logged as an error in place of the usual `get raw` event.
TEST_F(PageFetch, RefusalIsNeverReturnedAndEndsTheRunWithItsLine) {
    auto& sites = StandIn::shared();
    const std::string path = "/api/market/goods/sell_order";
    sites.queueReply(
        "buff", path,
        {200, R"({"code":"Login Required","error":"Please login.","extra":null})", "application/json"});
    const std::string url = buffOrigin + path + "?game=csgo&goods_id=871&page_num=1";
    EXPECT_EQ(fetchExpectingEnd(url),
              "buff拒绝了请求 code:Login Required error:Please login. 登录已失效，请重新导出buff "
              "cookies后再运行程序\n");
    EXPECT_EQ(clock.sleeps, std::vector<long long>{5});
    EXPECT_EQ(logText().find("get raw"), std::string::npos);
    // The logged URL carries the time suffix, as with a good fetch, so the event names the exact
    // request that was refused.
    EXPECT_NE(logText().find(R"({"level":"error","URL":")" + url + "&_=" + std::to_string(kStart + 5) +
                             R"(","reason":"code:Login Required error:Please login.","time":)"),
              std::string::npos)
        << logText();
    EXPECT_NE(logText().find(R"("message":"buff refusal")"), std::string::npos);
}

TEST_F(PageFetch, FailedRequestIsAskedAgainThenEndsTheRunWithTheErrorText) {
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails and
    // there is no HTTP status at all. SetUp sets the origin again for the next test.
    buffOrigin = "https://127.0.0.1:1";
    std::string text = fetchExpectingEnd(buffOrigin + "/goods/1?from=market#tab=selling");
    // Four retry lines, then the message.
    const std::string retry = "buff暂时无法正常访问(";
    // Always the start of the next line to check: each round looks for the retry text there, then
    // steps past the line feed.
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(text.compare(at, retry.size(), retry), 0) << text;
        at = text.find('\n', at) + 1;
    }
    text = text.substr(at);
    EXPECT_EQ(text.rfind("获取网页数据出错:", 0), 0u) << text;
    const std::string tail = "\n,请重新运行程序";
    // The error text in the middle depends on the system, so it only has to be non-empty. This is
    // an ASSERT because the next check subtracts the tail's length from the text's, which would
    // wrap around on a shorter text.
    ASSERT_GT(text.size(), std::string("获取网页数据出错:").size() + tail.size())
        << text;  // error text present
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // A request without any reply goes through the same waits as a passing status.
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{5, 30, 60, 120, 300}));
    EXPECT_EQ(logText().find("get raw"), std::string::npos);
}

TEST_F(PageFetch, EveryFiftiethPageGainedIsWrittenToTheCacheFile) {
    // The cache file has a relative name, so the test moves to a scratch directory to keep from
    // touching a real one.
    testing::ScratchWorkingDirectory scratch;
    pageCacheOpen = true;
    // Two pages short of a save: the first fetch leaves the count at kPagesPerSave - 1 and writes
    // nothing, the second reaches the limit, writes the file and sets the count back to 0.
    pagesUnsaved = kPagesPerSave - 2;
    getPageSource(buffOrigin + "/goods/33815?from=market#tab=selling");
    EXPECT_FALSE(std::filesystem::exists("cache.db"));
    getPageSource(buffOrigin + "/goods/42101?from=market#tab=selling");
    EXPECT_TRUE(std::filesystem::exists("cache.db"));
    // The total for the run is not reset by a save, unlike the count of unsaved pages.
    EXPECT_EQ(pagesGained, 2);
    EXPECT_EQ(pagesUnsaved, 0);
    EXPECT_TRUE(pageCacheOpen);  // the run's own save is still to come
    const PageCache fetched = pageCache;
    // Emptied first, so that the entries compared below can only have come from the file.
    pageCache.clear();
    readCache();
    EXPECT_EQ(pageCache, fetched);
}

class FloatLookupStop : public testing::RunStateTest {};

// Only failures of the service count towards the stop. The count runs 1, 2, back to 0 at the
// answer about the bad link, then 1, 2, 3, so the stop comes at the sixth lookup, i = 5.
TEST_F(FloatLookupStop, ThreeFailuresInARowStopTheLookups) {
    auto& sites = StandIn::shared();
    floatServiceOrigin = sites.origin("float");
    testing::ConsoleCapture console;
    testing::LogCapture log;
    const char* busy = R"({"error":"Valve's servers didn't reply in time","code":4})";
    // Two failures, an answer about one item (the count starts again), then three failures.
    sites.queueReply("float", "/float", {500, busy, "application/json"});
    sites.queueReply("float", "/float", {503, busy, "application/json"});
    sites.queueReply("float", "/float",
                     {200, R"({"error":"Invalid inspect link","code":2})", "application/json"});
    for (int i = 0; i < 3; ++i) sites.queueReply("float", "/float", {500, busy, "application/json"});
    const auto before = sites.requests("float", "/float").size();
    Asset asset;
    asset.ActionLink = "steam://x";
    // A failed lookup returns empty text and prints nothing by itself; the console stays empty
    // until the stop line, which is printed once.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(getPaintWear(asset), "") << i;
        EXPECT_EQ(console.text(), i < 5 ? "" : floatLookupStopLine()) << i;
    }
    EXPECT_TRUE(floatLookupStopped);
    EXPECT_EQ(getPaintWear(asset), "");  // asked no more
    // Six requests for seven lookups: the last call returned without asking the server.
    EXPECT_EQ(sites.requests("float", "/float").size(), before + 6);
    std::string events = log.text();
    std::size_t errors = 0;
    // Stepping one character past each match start lets the search find the next event and not the
    // same one again.
    for (std::size_t at = 0; (at = events.find("float lookup error", at)) != std::string::npos; ++at)
        ++errors;
    // The bad link is logged as an error too, although it resets the count of failures in a row.
    EXPECT_EQ(errors, 6u);  // one per failed lookup, as before
}

// The captured text may span line feeds and hold bytes that are not valid UTF-8. With two complete
// blocks on a page the first wins and ends at its own closing, giving " A "; a closing that stands
// before the opening doesn't count.
TEST(PagePatterns, FilterDataTakesTheShortestTextAfterTheFirstOpening) {
    struct Case {
        const char* page;
        bool matches;
        const char* segment;
    } cases[] = {
        {"var filter_data_selling = {a}\nfdm.register(x)", true, " {a}\n"},
        {"x var filter_data_selling ={1} fdmXregister fdm.register", true, "{1} "},  // "." is any character
        {"var filter_data_selling = A fdm.register var filter_data_selling = B fdm.register", true, " A "},
        {"var filter_data_selling = {no end}", false, ""},
        {"fdm.register var filter_data_selling", false, ""},
        {"var filter_data_selling = \xFF\xFE bytes fdm.register", true, " \xFF\xFE bytes "},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a capture from an earlier case can't be mistaken for
        // this one's.
        std::string segment;
        EXPECT_EQ(RE2::PartialMatch(c.page, filterDataPattern(), &segment), c.matches) << c.page;
        EXPECT_EQ(segment, c.segment) << c.page;
    }
}

// Unlike the filter data, the choices must lie on one line, with the comma directly before the
// line feed; a carriage return between them prevents the match. An opening whose line doesn't end
// that way is passed over, so the page with `a` on the first line gives [2] from the second.
TEST(PagePatterns, WearChoicesEndAtACommaBeforeALineFeed) {
    struct Case {
        const char* page;
        bool matches;
        const char* choices;
    } cases[] = {
        {"paintwear_choices: [[\"0.00\",\"0.07\"],[\"0.07\",\"0.08\"]],\n", true,
         "[[\"0.00\",\"0.07\"],[\"0.07\",\"0.08\"]]"},
        {"paintwear_choices: [[\"0.00\",\"0.07\"]],\r\n", false, ""},
        {"paintwear_choices: [1],\nlater,\n", true, "[1]"},
        {"paintwear_choices: [1]\nx,\n", false, ""},
        {"paintwear_choices: a\npaintwear_choices: [2],\n", true, "[2]"},
    };
    for (const auto& c : cases) {
        std::string choices;
        EXPECT_EQ(RE2::PartialMatch(c.page, wearChoicesPattern(), &choices), c.matches) << c.page;
        EXPECT_EQ(choices, c.choices) << c.page;
    }
}

}  // namespace
}  // namespace skinprofit
