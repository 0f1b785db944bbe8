#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skinprofit {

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
    if (!tempPath_.empty() && !placed_) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

std::string FileReplacement::create() {
    // A saved file keeps the permissions the old one had, as rewriting it in place would.
    mode_t mode = 0666;
    struct stat old {};
    bool keepMode = ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = path_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return describe("open", errno);
        }
        fd_ = fd;
        tempPath_ = std::move(candidate);
        if (keepMode && ::fchmod(fd_, old.st_mode & 07777) != 0) {
            int error = errno;
            discard();
            return describe("chmod", error);
        }
        return {};
    }
    return describe("open", EEXIST);
}

std::string FileReplacement::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return describe("write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string FileReplacement::flush() {
    if (::fsync(fd_) != 0) return describe("sync", errno);
    int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return describe("close", errno);
    return {};
}

std::string FileReplacement::replace() {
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
    return {};
}

}  // namespace skinprofit
