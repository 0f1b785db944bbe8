// The system's own texts for Windows error codes (the errno texts come from std::strerror).
#pragma once

#include <string>

namespace skinprofit {

#ifdef _WIN32
// The text for a GetLastError() code, without its line end.
std::string windowsErrorText(unsigned long error);
#endif

}  // namespace skinprofit
