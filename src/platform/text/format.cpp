/*
 * Formats in two passes, the first to measure and the second to write; a formatting error gives an
 * empty text.
 */
#include "platform/text/format.h"

#include <cstdarg>
#include <cstdio>

namespace skinprofit {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // Measuring uses up its argument list, so it gets a copy.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

}  // namespace skinprofit
