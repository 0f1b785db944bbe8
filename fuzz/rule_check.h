// What the fuzz targets share: a broken rule ends the run with a report that libFuzzer keeps as a
// finding, and the check that a text is well-formed UTF-8.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/json_string.h"

namespace skinprofit::fuzzing {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
}

inline bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace skinprofit::fuzzing
