// Whole-file saving that never leaves a half-written file under the target name.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

struct FileReplaceResult {
    // Empty on success; else the system's error text naming the target, e.g.
    // "open report.xlsx: Permission denied".
    std::string error;
    // Set when, after a failure, the temporary file could not be removed either.
    std::string cleanupError;

    bool ok() const { return error.empty(); }
};

// Writes `bytes` to a new temporary file in the directory of `path`, flushes it to the disk and
// renames it over `path`. On any failure the temporary file is removed and an existing file at
// `path` is left as it was.
FileReplaceResult replaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace skinprofit
