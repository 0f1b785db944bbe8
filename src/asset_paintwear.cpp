#include "asset_paintwear.h"

namespace skinprofit {

std::string getPageSource(const std::string&) { return {}; }

}  // namespace skinprofit
