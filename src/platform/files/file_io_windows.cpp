// Windows side of file_io.h: every path goes through the wide-character calls.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/files/file_io.h"
#include "platform/system/system_error.h"
#include "platform/text/utf16.h"

namespace skinprofit {

// The old descriptor is closed before the new one is stored. A negative number means that nothing
// is held, so there is nothing to close.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = fd;
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(widen(text)); }

namespace {

// _O_BINARY stops the C runtime from translating line ends, so bytes go through unchanged.
// _O_NOINHERIT keeps child processes from holding the file open after this one has closed it. The
// permission argument counts only when _O_CREAT makes a new file.
Result<UniqueFd> openWith(const std::filesystem::path& path, int flags) {
    int fd = ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return Error{describeFault("open", path, errno)};
    return UniqueFd(fd);
}

}  // namespace

Result<UniqueFd> openForReading(const std::filesystem::path& path) { return openWith(path, _O_RDONLY); }

Result<UniqueFd> openForAppend(const std::filesystem::path& path) {
    return openWith(path, _O_WRONLY | _O_APPEND | _O_CREAT);
}

// _O_CREAT with _O_EXCL tests for the name and claims it in one step, so two processes cannot both
// get it. A taken name is an empty optional, not an error: FileReplacement::create() then tries
// the next number, while an error sends it to rewriting in place.
Result<std::optional<UniqueFd>> createNewFile(const std::filesystem::path& path) {
    int fd =
        ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return std::optional<UniqueFd>(UniqueFd(fd));
    if (errno == EEXIST) return std::optional<UniqueFd>();
    return Error{describeFault("open", path, errno)};
}

Result<UniqueFd> openForRewrite(const std::filesystem::path& path) {
    return openWith(path, _O_RDWR | _O_CREAT | _O_TRUNC);
}

Status probeWritable(const std::filesystem::path& path) {
    // Without _O_CREAT and _O_TRUNC the probe neither makes a missing file nor empties an existing
    // one.
    Result<UniqueFd> probe = openWith(path, _O_WRONLY);
    if (!probe) return Error{probe.error()};
    return {};
}

long readOnce(int fd, char* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(size));
}

// 0 stands for an empty file as well as for a failed query or something other than a regular file.
std::size_t regularFileSize(int fd) {
    struct _stat64 info {};
    return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0
               ? static_cast<std::size_t>(info.st_size)
               : 0;
}

long writeOnce(int fd, std::string_view bytes) {
    return ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
}

Status syncFile(const UniqueFd& fd, const std::filesystem::path& path) {
    if (::_commit(fd.get()) != 0) return Error{describeFault("sync", path, errno)};
    return {};
}

Status closeFd(UniqueFd& fd, const std::filesystem::path& path) {
    // Ownership is given up before the close, so a later reset() does not close the same number
    // again, even when _close fails.
    if (::_close(fd.release()) != 0) return Error{describeFault("close", path, errno)};
    return {};
}

// Windows files carry no permission bits beyond read-only (which probeWritable has refused already),
// and a new file gets the directory's access rules.
Status copyOwnerAndPermissions(const std::filesystem::path&, const UniqueFd&, const std::filesystem::path&) {
    return {};
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through makes the call return only once the move has reached the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Error{"rename " + pathText(to) + ": " + windowsErrorText(GetLastError())};
    }
    return {};
}

void removeFile(const std::filesystem::path& path) { ::_wremove(path.c_str()); }

int currentProcessId() { return ::_getpid(); }

bool processIsRunning(int pid) {
    if (pid <= 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied still proves that the process exists, so its temporary file is kept.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code has to be checked too.
    bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

}  // namespace skinprofit
