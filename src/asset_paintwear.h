// The paced, cached BUFF page fetch and the wear-band patterns.
#pragma once

#include <re2/re2.h>

#include <string>

namespace skinprofit {

// "(?s)var filter_data_selling =(.*?)fdm.register": group 1 is the filter-data segment of a goods
// page, the part kept in pageCache.
const RE2& filterDataPattern();
// "paintwear_choices: (.*?),\n": group 1 is the wear-band list of a goods page (or segment).
const RE2& wearChoicesPattern();
// Compiles both patterns; called once at start-up.
void compilePagePatterns();

// Fetches a BUFF goods page or sell-order reply (absolute URL), from pageCache when possible,
// otherwise after the configured pause. Ends the run on a failed request or a status other than 200.
std::string getPageSource(const std::string& url);

}  // namespace skinprofit
