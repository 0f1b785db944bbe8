// Replacing a file as a whole: the new content goes to a temporary file beside it, is flushed to
// disk and only then renamed over the old file, so a failed or interrupted save leaves the old
// file exactly as it was.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_io.h"
#include "platform/result.h"

namespace skinprofit {

class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path path);
    ~FileReplacement();  // removes the temporary file unless it was moved into place
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Each step fails with the system's description of the fault, naming the target file.
    // Creates the temporary file (permissions 0666 less the umask, or those of the old file).
    Status create();
    // Writes `bytes` (continued only if the system writes less at once).
    Status write(std::string_view bytes);
    // Flushes the content to disk and closes the temporary file.
    Status flush();
    // Renames the temporary file over the target.
    Status replace();

private:
    void discard();

    std::filesystem::path path_;
    std::filesystem::path tempPath_;
    UniqueFd fd_;
    bool placed_ = false;
};

}  // namespace skinprofit
