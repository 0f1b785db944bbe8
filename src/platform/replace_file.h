// Replacing a file as a whole: the new content goes to a temporary file beside it, is flushed to
// disk and only then renamed over the old file, so a failed or interrupted save leaves the old
// file exactly as it was.
//
// Where no new file can be made beside it (a directory the user may not write, say), the file is
// rewritten in place instead: emptied and written anew, as a plain save would. A file that exists
// but cannot be written is refused either way, as a plain save would refuse it.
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

    // Each step returns an empty string on success, else the system's description of the fault,
    // naming the file that failed.
    // Opens the file to write: a new temporary file (permissions 0666 less the umask; for an
    // existing file its permissions and, where allowed, its owner), else the file itself, emptied.
    std::string create();
    // Writes `bytes` with one write call (continued only if the system writes less).
    std::string write(std::string_view bytes);
    // Flushes the content to disk and closes the temporary file.
    std::string flush();
    // Renames the temporary file over the target (nothing to do for a rewrite in place).
    std::string replace();

    // Whether create() fell back to rewriting the file in place.
    bool inPlace() const { return inPlace_; }

private:
    std::string describe(const char* operation, const std::string& file, int error) const;
    const std::string& writtenFile() const { return inPlace_ ? path_ : tempPath_; }
    void discard();

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool placed_ = false;
    bool inPlace_ = false;
};

}  // namespace skinprofit
