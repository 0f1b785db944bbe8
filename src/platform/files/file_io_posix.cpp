// POSIX side of file_io.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_io.h"

namespace skinprofit {

// A negative number means no descriptor, so resetting an empty object closes nothing. The
// destructor and move assignment both close through here.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string pathText(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

namespace {

// The mode 0666 matters only when flags contain O_CREAT. O_CLOEXEC keeps the descriptor from
// passing to programs started by exec.
Result<UniqueFd> openWith(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{describeFault("open", path, errno)};
    return UniqueFd(fd);
}

}  // namespace

Result<UniqueFd> openForReading(const std::filesystem::path& path) { return openWith(path, O_RDONLY); }

Result<UniqueFd> openForAppend(const std::filesystem::path& path) {
    // With O_APPEND the system moves to the current end before each write, so earlier content is
    // not overwritten.
    return openWith(path, O_WRONLY | O_APPEND | O_CREAT);
}

Result<std::optional<UniqueFd>> createNewFile(const std::filesystem::path& path) {
    // O_EXCL makes the check for an existing file and the creation one step, so of two processes
    // trying the same name only one succeeds. An existing name is a successful result holding
    // nullopt, not an Error.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::optional<UniqueFd>(UniqueFd(fd));
    if (errno == EEXIST) return std::optional<UniqueFd>();
    return Error{describeFault("open", path, errno)};
}

Result<UniqueFd> openForRewrite(const std::filesystem::path& path) {
    return openWith(path, O_RDWR | O_CREAT | O_TRUNC);
}

Status probeWritable(const std::filesystem::path& path) {
    // Neither O_CREAT nor O_TRUNC is given: a missing file is an error and the content stays
    // untouched. O_NOCTTY stops a terminal device from becoming the controlling terminal.
    Result<UniqueFd> probe = openWith(path, O_WRONLY | O_NOCTTY);
    if (!probe) return Error{probe.error()};
    return {};
}

long readOnce(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }

std::size_t regularFileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

long writeOnce(int fd, std::string_view bytes) { return ::write(fd, bytes.data(), bytes.size()); }

Status syncFile(const UniqueFd& fd, const std::filesystem::path& path) {
    if (::fsync(fd.get()) != 0) return Error{describeFault("sync", path, errno)};
    return {};
}

Status closeFd(UniqueFd& fd, const std::filesystem::path& path) {
    // release() empties fd before the close, so its destructor cannot close the same number again,
    // even when this close fails.
    if (::close(fd.release()) != 0) return Error{describeFault("close", path, errno)};
    return {};
}

Status copyOwnerAndPermissions(const std::filesystem::path& model, const UniqueFd& fd,
                               const std::filesystem::path& path) {
    struct stat old {};
    // Having no regular file to copy from counts as success and leaves fd as it was created.
    if (::stat(model.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return {};
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);  // only the superuser may
    }
    // Set after the owner, because a change of owner can clear the set-user-ID and set-group-ID
    // bits. The mask drops the file type: 0100644 becomes 0644.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return Error{describeFault("chmod", path, errno)};
    return {};
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error{describeFault("rename", to, errno)};
    // Make the rename itself durable; a failure here leaves a complete file either way.
    std::filesystem::path directory = to.parent_path();
    // A bare name such as "report.xlsx" has an empty parent path, which open() would reject; its
    // directory is the current one.
    if (directory.empty()) directory = ".";
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

void removeFile(const std::filesystem::path& path) { ::unlink(path.c_str()); }

int currentProcessId() { return static_cast<int>(::getpid()); }

bool processIsRunning(int pid) {
    // kill() takes 0 and negative numbers as process groups, so they are turned away first.
    if (pid <= 0) return false;
    // Signal 0 checks that the process exists without sending anything; EPERM means it exists but
    // belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace skinprofit
