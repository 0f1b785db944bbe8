// The paced, cached BUFF page fetch, the wear-band patterns and the wear bands of a goods.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fetch.h"

namespace skinprofit {

// "(?s)var filter_data_selling =(.*?)fdm.register": group 1 is the filter-data segment of a goods
// page, the part kept in pageCache.
const RE2& filterDataPattern();
// "paintwear_choices: (.*?),\n": group 1 is the wear-band list of a goods page (or segment).
const RE2& wearChoicesPattern();
// Compiles both patterns; called once at start-up.
void compilePagePatterns();

// Fetches a BUFF goods page or sell-order reply (absolute URL), from pageCache when possible,
// otherwise after the configured pause. A passing fault is asked again after a wait (fetch.h); a
// final fault, or one still there after the last try, ends the run with its line (judgeBuffReply).
std::string getPageSource(const std::string& url);
// Ends the run on a BUFF answer that is no data: the line its judgement calls for (and for BUFF's
// refusal the error event "buff refusal"), then the exit wait.
[[noreturn]] void endOnBuffAnswer(std::string_view url, const Answer& answer);

// A wear band of a goods page: its position in the band list (from 1) and its bounds.
struct WearBand {
    std::int64_t index = -1;
    double lower = 0;
    double upper = 0;

    bool operator==(const WearBand&) const = default;
};

// The answer when no band holds the wear.
inline constexpr WearBand noWearBand{-1, 0, 0};

// The first band of `bandList` (the text behind "paintwear_choices: ") with lower <= wear < upper.
// The list must be exactly one valid JSON value; a bound is the member's text without double quotes,
// read as a decimal number (0 when it is none). A band that is not an array of at least two members
// holds no wear, and the search goes on with the next band.
WearBand findWearBand(std::string_view bandList, double wear);

// The wear-band list text of a goods (fetched through getPageSource), or empty text.
std::string getPaintWearURL(std::int64_t goodsId);
// The band of the goods that holds `wear`, or noWearBand.
WearBand paintWearMinMax(std::int64_t goodsId, double wear);

}  // namespace skinprofit
