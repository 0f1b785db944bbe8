#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>

#include "init.h"  // windowsErrorText
#else
#include <unistd.h>
#endif

namespace skinprofit {

namespace {

#ifdef _WIN32
constexpr int kCreateFlags = _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int kRewriteFlags = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kProbeFlags = _O_WRONLY | _O_BINARY;
constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;
int syncFile(int fd) { return ::_commit(fd); }
int processId() { return ::_getpid(); }
#else
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int kRewriteFlags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kProbeFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kNewFileMode = 0666;
int syncFile(int fd) { return ::fsync(fd); }
int processId() { return ::getpid(); }
#endif

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { discard(); }

std::string FileReplacement::describe(const char* operation, const std::string& file, int error) const {
    return std::string(operation) + " " + file + ": " + std::strerror(error);
}

void FileReplacement::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty() && !placed_) ::remove(tempPath_.c_str());
    tempPath_.clear();
}

std::string FileReplacement::create() {
    struct stat old {};
    bool exists = ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file the user may not write is refused, as rewriting it would be; the rename alone would
    // replace it silently.
    if (exists) {
        int probe = ::open(path_.c_str(), kProbeFlags);
        if (probe < 0) return describe("open", path_, errno);
        ::close(probe);
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            path_ + ".tmp-" + std::to_string(processId()) + "-" + std::to_string(++counter);
        int fd = ::open(candidate.c_str(), kCreateFlags, kNewFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        fd_ = fd;
        tempPath_ = std::move(candidate);
#ifndef _WIN32
        // A saved file keeps the owner (where the user may give it) and the permissions the old
        // one had, as rewriting it in place would.
        if (exists) {
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                int ignored = ::fchown(fd_, old.st_uid, old.st_gid);  // only the superuser may
                (void)ignored;
            }
            if (::fchmod(fd_, old.st_mode & 07777) != 0) {
                int error = errno;
                std::string failed = tempPath_;
                discard();
                return describe("chmod", failed, error);
            }
        }
#endif
        return {};
    }
    // No new file can be made beside it: rewrite the file itself.
    int fd = ::open(path_.c_str(), kRewriteFlags, kNewFileMode);
    if (fd < 0) return describe("open", path_, errno);
    fd_ = fd;
    inPlace_ = true;
    return {};
}

std::string FileReplacement::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // One call per piece; the loop only continues what the system did not take at once.
        unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        auto written = ::write(fd_, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return describe("write", writtenFile(), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string FileReplacement::flush() {
    if (syncFile(fd_) != 0) return describe("sync", writtenFile(), errno);
    int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return describe("close", writtenFile(), errno);
    return {};
}

std::string FileReplacement::replace() {
    if (inPlace_) {
        placed_ = true;
        return {};
    }
#ifdef _WIN32
    if (!MoveFileExA(tempPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return "rename " + path_ + ": " + windowsErrorText(GetLastError());
    }
    placed_ = true;
#else
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return describe("rename", path_, errno);
    placed_ = true;
    // Make the rename itself durable; a failure here leaves a complete file either way.
    std::string::size_type slash = path_.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
#endif
    return {};
}

}  // namespace skinprofit
