// Replacing a file as a whole: the new content goes to a temporary file beside it, is flushed to
// disk and only then renamed over the old file, so a failed or interrupted save leaves the old
// file exactly as it was.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

class FileReplacement {
public:
    explicit FileReplacement(std::string path);
    ~FileReplacement();  // removes the temporary file unless it was moved into place
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Each step returns an empty string on success, else the system's description of the fault.
    // Creates the temporary file (permissions 0666 less the umask, or those of the old file).
    std::string create();
    // Writes `bytes` with one write call (continued only if the system writes less).
    std::string write(std::string_view bytes);
    // Flushes the content to disk and closes the temporary file.
    std::string flush();
    // Renames the temporary file over the target.
    std::string replace();

private:
    std::string describe(const char* operation, int error) const;
    void discard();

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool placed_ = false;
};

}  // namespace skinprofit
