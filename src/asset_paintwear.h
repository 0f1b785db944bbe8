// The paced, cached BUFF page fetch and the wear-band patterns.
#pragma once

#include <string>

namespace skinprofit {

// Fetches a BUFF goods page or sell-order reply (absolute URL), from pageCache when possible,
// otherwise after the configured pause. Ends the run on a failed request or a status other than 200.
std::string getPageSource(const std::string& url);

}  // namespace skinprofit
