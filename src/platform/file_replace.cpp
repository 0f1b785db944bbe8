#include "platform/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace skinprofit {

namespace {

std::string systemError(const char* operation, const std::string& name, int error) {
    return std::string(operation) + " " + name + ": " + std::strerror(error);
}

// The temporary file sits beside the target, so that the final rename stays within one file system.
std::string temporaryName(const std::string& path, unsigned attempt) {
    std::size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), attempt);
    return directory + "." + base + suffix;
}

}  // namespace

FileReplaceResult replaceFileContents(const std::string& path, std::string_view bytes) {
    FileReplaceResult result;
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(path, attempt);
        // 0666 lets the umask decide the permissions, as for any newly created file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        result.error = systemError("open", path, errno);
        return result;
    }

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && result.ok()) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            result.error = systemError("write", path, errno);
        } else {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // Without the flush, a crash right after the rename could leave an empty file under the name.
    if (result.ok() && ::fsync(fd) != 0) result.error = systemError("write", path, errno);
    if (::close(fd) != 0 && result.ok()) result.error = systemError("close", path, errno);
    if (result.ok() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        result.error = systemError("rename", path, errno);
    }
    if (!result.ok() && ::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        result.cleanupError = systemError("remove", temporary, errno);
    }
    return result;
}

}  // namespace skinprofit
