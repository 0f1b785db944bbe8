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
constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;
int syncFile(int fd) { return ::_commit(fd); }
int processId() { return ::_getpid(); }
#else
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;
int syncFile(int fd) { return ::fsync(fd); }
int processId() { return ::getpid(); }
#endif

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { discard(); }

std::string FileReplacement::describe(const char* operation, int error) const {
    return std::string(operation) + " " + path_ + ": " + std::strerror(error);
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
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            path_ + ".tmp-" + std::to_string(processId()) + "-" + std::to_string(++counter);
        int fd = ::open(candidate.c_str(), kCreateFlags, kNewFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return describe("open", errno);
        }
        fd_ = fd;
        tempPath_ = std::move(candidate);
#ifndef _WIN32
        // A saved file keeps the permissions the old one had, as rewriting it in place would.
        struct stat old {};
        if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            ::fchmod(fd_, old.st_mode & 07777) != 0) {
            int error = errno;
            discard();
            return describe("chmod", error);
        }
#endif
        return {};
    }
    return describe("open", EEXIST);
}

std::string FileReplacement::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // One call per piece; the loop only continues what the system did not take at once.
        unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        auto written = ::write(fd_, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return describe("write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string FileReplacement::flush() {
    if (syncFile(fd_) != 0) return describe("sync", errno);
    int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return describe("close", errno);
    return {};
}

std::string FileReplacement::replace() {
#ifdef _WIN32
    if (!MoveFileExA(tempPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return "rename " + path_ + ": " + windowsErrorText(GetLastError());
    }
    placed_ = true;
#else
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return describe("rename", errno);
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
