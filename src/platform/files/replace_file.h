// Replacing a file as a whole: the new content goes to a temporary file beside it, is flushed to
// disk and only then renamed over the old file, so a failed or interrupted save leaves the old
// file exactly as it was.
//
// A save that dies between writing the temporary file and renaming it (killed, power lost) leaves
// that file behind; the next successful save of the same file removes such leftovers of processes
// that no longer run.
//
// Where no new file can be made beside it (a directory the user may not write, say), the file is
// rewritten in place instead: emptied and written anew, as a plain save would. A file that exists
// but cannot be written is refused either way, as a plain save would refuse it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/files/file_io.h"
#include "platform/result.h"

namespace skinprofit {

// The process id in the name of a save's temporary file: `entryName` is exactly
// "<fileName>.tmp-<pid>-<n>" (decimal digits, pid above 0); else nullopt.
std::optional<int> temporaryFileOwner(std::string_view entryName, std::string_view fileName);

// Removes the files in `directory` that `ownerOf` reads as a save's temporary file (giving the
// process id in its name) of a process that has ended; this process's own are kept. For files whose
// name changes from save to save, which the leftover cleaning of one file cannot find.
void removeTemporaryLeftovers(const std::filesystem::path& directory,
                              const std::function<std::optional<int>(std::string_view)>& ownerOf);

class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path path);
    ~FileReplacement();  // removes the temporary file unless it was moved into place
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Each step fails with the system's description of the fault, naming the file that failed.
    // Opens the file to write: a new temporary file (permissions 0666 less the umask; for an
    // existing file its permissions and, where allowed, its owner), else the file itself, emptied.
    Status create();
    // Writes `bytes` (continued only if the system writes less at once).
    Status write(std::string_view bytes);
    // Flushes the content to disk and closes the file written.
    Status flush();
    // Renames the temporary file over the target (nothing to do for a rewrite in place), then
    // removes the leftovers of earlier saves.
    Status replace();

private:
    const std::filesystem::path& writtenFile() const { return inPlace_ ? path_ : tempPath_; }
    void discard();
    void removeLeftovers() const;

    std::filesystem::path path_;
    std::filesystem::path tempPath_;
    UniqueFd fd_;
    bool placed_ = false;
    bool inPlace_ = false;
};

}  // namespace skinprofit
