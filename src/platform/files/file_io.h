// Files by descriptor: an owning descriptor type, the one whole-file reader, and the few system
// calls that the saving and logging code needs. Paths are std::filesystem::path, so that Windows
// opens them through its wide-character calls; errors read "<operation> <path>: <system text>".
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

// Owns an open descriptor and closes it when it goes (a failed close is then ignored: callers that
// care close with closeFd()).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor (or keeps it for the whole process).
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The UTF-8 text of a path, for messages, and the path that a UTF-8 text names.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(std::string_view text);
// "<operation> <path>: <the system's text for errno value `error`>".
std::string describeFault(std::string_view operation, const std::filesystem::path& path, int error);

// The whole content of a file, in a buffer that is not zero-filled first (large files are read
// straight into it).
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

Result<UniqueFd> openForReading(const std::filesystem::path& path);
// Reads from `fd` to its end, or only its first `limit` bytes; `path` names it in the error.
Result<FileBytes> readAll(const UniqueFd& fd, const std::filesystem::path& path,
                          std::size_t limit = std::numeric_limits<std::size_t>::max());
// Opens and reads a whole file (or its first `limit` bytes). A directory is an error (of the read).
Result<FileBytes> readWholeFile(const std::filesystem::path& path,
                                std::size_t limit = std::numeric_limits<std::size_t>::max());
Result<std::string> readTextFile(const std::filesystem::path& path,
                                 std::size_t limit = std::numeric_limits<std::size_t>::max());

// Opens for appending, creating the file (permissions 0666 less the umask) when it is missing.
Result<UniqueFd> openForAppend(const std::filesystem::path& path);
// Creates a new file for reading and writing (permissions 0666 less the umask); nullopt when a
// file of that name exists already.
Result<std::optional<UniqueFd>> createNewFile(const std::filesystem::path& path);
// Opens a file for writing from its start, emptied, creating it when it is missing.
Result<UniqueFd> openForRewrite(const std::filesystem::path& path);
// Whether the user may write the existing file (it is opened for writing and closed again).
Status probeWritable(const std::filesystem::path& path);

// One read call: the count read (0 at the end), or -1 with errno set.
long readOnce(int fd, char* buffer, std::size_t size);
// The size of a regular file, else 0 (a hint for the buffer).
std::size_t regularFileSize(int fd);
// One write call; the count written, or -1 with errno set.
long writeOnce(int fd, std::string_view bytes);
// Writes everything, continuing short writes and interrupted calls; false on failure (errno set).
// Safe inside a signal handler.
bool writeAll(int fd, std::string_view bytes);

// Flushes a file's content to the disk.
Status syncFile(const UniqueFd& fd, const std::filesystem::path& path);
// Closes, reporting a failure (NFS and full disks report late).
Status closeFd(UniqueFd& fd, const std::filesystem::path& path);
// Gives `fd` (the file `path`) the permissions and, where the user may give it, the owner that the
// existing file `model` has; nothing when `model` is missing.
Status copyOwnerAndPermissions(const std::filesystem::path& model, const UniqueFd& fd,
                               const std::filesystem::path& path);
// Puts `from` in the place of `to` in one step, replacing `to`, and makes that durable where the
// system allows.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
void removeFile(const std::filesystem::path& path);
int currentProcessId();
// Whether a process with this id runs now (one the user may not inspect counts as running).
bool processIsRunning(int pid);

}  // namespace skinprofit
