// Console output. Every message to the user goes through here, so tests can capture it.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Writes `text` to standard output (or the capture buffer) and flushes it.
void print(std::string_view text);
// printf-style formatting into a std::string (for the program's %s/%d/%f messages).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Tests: while a capture buffer is set, print() appends to it instead of writing to stdout.
void captureConsole(std::string* buffer);

}  // namespace skinprofit
