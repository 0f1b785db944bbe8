// printf-style formatting into a std::string, for the program's %s/%d/%f messages. The compiler
// checks each call's arguments against its format text.
#pragma once

#include <string>

namespace skinprofit {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace skinprofit
