/*
 * Turns a goods id and a wear value into the wear band holding it, by cutting the band list out of
 * a BUFF goods page with two patterns. paintWearMinMax builds on getPaintWearURL, which gets its
 * text from getPageSource, and findWearBand then searches the list. The shared pageCache keeps
 * just the filter-data segment, so a later request for the same goods page neither pauses nor
 * fetches. An answer that is no success ends the run, so callers see no fetch errors.
 */
#include "asset_paintwear.h"

#include <chrono>
#include <vector>

#include "buff.h"
#include "cache.h"
#include "fetch.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/format.h"
#include "platform/text/json_reading.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

namespace {

// The patterns are pure ASCII; Latin-1 mode lets "." step over any byte, so that bytes that are
// not valid UTF-8 inside a page do not break a match.
RE2::Options byteOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

}  // namespace

const RE2& filterDataPattern() {
    static const RE2 pattern("(?s)var filter_data_selling =(.*?)fdm.register", byteOptions());
    return pattern;
}

// Without (?s) the dot stops at a newline, so the list must stand on one line; commas inside it do
// not end the match, as the closing comma must be followed directly by a newline.
const RE2& wearChoicesPattern() {
    static const RE2 pattern("paintwear_choices: (.*?),\\n", byteOptions());
    return pattern;
}

void compilePagePatterns() {
    filterDataPattern();
    wearChoicesPattern();
}

void endOnBuffAnswer(std::string_view url, const Answer& answer) {
    const ReplyJudgement& judgement = answer.judgement;
    // The ending decides which side of the response may be read: error() for a failed transfer,
    // status and body for a bad status.
    switch (judgement.ending) {
        case ReplyEnding::TransferMessage:
            print("获取网页数据出错:" + answer.response.error() + "\n,请重新运行程序");
            break;
        case ReplyEnding::StatusMessage:
            print("网页状态码不正常 状态码:" + std::to_string(answer.response->status) +
                  ", 数据:" + answer.response->body + " 请重新运行程序");
            break;
        case ReplyEnding::RefusalLine:
            print(refusalLine(judgement, judgement.verdict == ReplyVerdict::Passing));
            logger.error().str("URL", url).str("reason", judgement.reason).msg("buff refusal");
            break;
    }
    waitExit();
}

std::string getPageSource(const std::string& url) {
    // The key is the URL without the time suffix, which changes between calls. A hit returns the
    // stored segment, while the first fetch returns the whole body, so callers must search for
    // something found in both.
    if (auto hit = pageCache.find(url); hit != pageCache.end()) {
        print("网页:" + url + " 已有磨损度区间记录\n");
        logger.info().str("URL", url).msg("cache hit");
        return hit->second;
    }
    appClock().sleepFor(std::chrono::seconds(interval));
    // The suffix goes on the end of the whole text: on a goods page it lands in the fragment,
    // which is not sent.
    const std::string finalURL = url + "&_=" + std::to_string(unixSeconds());
    const bool api = url.find("api") != std::string::npos;
    Answer answer = askWithRetries(
        "buff", finalURL, [&] { return fetch(buffClient, finalURL, buffHeaders); },
        [&](const HttpResponse& reply) {
            return judgeBuffReply(reply.status, reply.body,
                                  api ? BuffReplyShape::Json : BuffReplyShape::Page);
        });
    if (answer.judgement.verdict != ReplyVerdict::Success) endOnBuffAnswer(finalURL, answer);
    HttpResponse& response = *answer.response;
    logger.info().str("finalURL", finalURL).msg("get raw");
    if (api) return std::move(response.body);
    std::string segment;
    // A page without the segment gives empty text and is not cached, so the next call fetches it
    // again.
    if (!RE2::PartialMatch(response.body, filterDataPattern(), &segment)) return {};
    pageCache.emplace(url, std::move(segment));
    pageGained();
    return std::move(response.body);
}

WearBand findWearBand(std::string_view bandList, double wear) {
    if (!isValidJson(bandList)) return noWearBand;
    const std::vector<JsonValue> bands = parseJson(bandList).elements();
    // Dropping the quotes makes "0.07" and a bare 0.07 read as the same bound.
    auto bound = [](const JsonValue& member) {
        std::string text = member.text();
        std::erase(text, '"');
        return readDecimal(text);
    };
    // Skipped bands still count in the index. With [["0.00","0.01"],["0.01","0.02"]], wear 0.01
    // fails the first band's open upper end and gives index 2.
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::vector<JsonValue> members = bands[i].elements();
        if (members.size() < 2) continue;
        const double lower = bound(members[0]);
        const double upper = bound(members[1]);
        // Fails for a NaN bound or wear, so such a band never holds the wear.
        if (lower <= wear && wear < upper) return {static_cast<std::int64_t>(i + 1), lower, upper};
    }
    return noWearBand;
}

std::string getPaintWearURL(std::int64_t goodsId) {
    const std::string url =
        buffOrigin + format("/goods/%lld?from=market#tab=selling", static_cast<long long>(goodsId));
    const std::string text = getPageSource(url);
    logger.info().str("URL", url).msg("getPaintWearURL");
    std::string bandList;
    // Empty text is not valid JSON, so a missing list ends as noWearBand in findWearBand.
    if (!RE2::PartialMatch(text, wearChoicesPattern(), &bandList)) return {};
    return bandList;
}

WearBand paintWearMinMax(std::int64_t goodsId, double wear) {
    return findWearBand(getPaintWearURL(goodsId), wear);
}

}  // namespace skinprofit
