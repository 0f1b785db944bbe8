// What the fuzz targets share: a broken rule ends the run with a report that libFuzzer keeps as a
// finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace skinprofit::fuzzing {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
}

}  // namespace skinprofit::fuzzing
