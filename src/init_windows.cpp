// Start-up on Windows (see init_platform.h): the executable's path, the temporary directory, the
// console mode and the standard-error handle.
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>

#include "init.h"
#include "init_platform.h"
#include "platform/system/system_error.h"
#include "platform/text/utf16.h"

namespace skinprofit {

namespace {

HANDLE keptStandardError = nullptr;
HANDLE crashDuplicate = nullptr;
int keptRuntimeStandardError = -1;

}  // namespace

const std::string_view kArgumentPathSeparators = "/\\";
const PathStyle kSystemPaths = kWindowsPaths;

// The runtime's argv is in the ANSI code page, which cannot hold every file name.
std::string firstArgument(int, char**) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return "";
    std::string first = count > 0 ? narrow(arguments[0]) : std::string();
    LocalFree(arguments);
    return first;
}

// The final path of the opened file or directory: links and junctions resolved, short (8.3) names
// expanded, as the system names it.
std::string canonicalPath(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "";
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < buffer.size()) break;
        buffer.resize(length + 1);
    }
    CloseHandle(handle);
    if (length == 0) return "";
    buffer.resize(length);
    // "\\?\C:\dir" and "\\?\UNC\server\share" are the long-path forms of "C:\dir" and "\\server\share".
    std::wstring_view text = buffer;
    if (text.starts_with(L"\\\\?\\UNC\\")) return "\\" + narrow(text.substr(7));
    if (text.starts_with(L"\\\\?\\")) return narrow(text.substr(4));
    return narrow(text);
}

Result<std::string> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return Error{"GetModuleFileNameW: " + windowsErrorText(GetLastError())};
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    std::wstring dir(buffer, length);
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return narrow(dir);
}

// A Windows process always has its three standard handles (possibly invalid ones).
void ensureStandardDescriptors() {}

int duplicateForNotes(int fd) { return _dup(fd); }

// Explorer gives a double-clicked program a console of its own; a command prompt shares its own.
bool aloneOnConsole() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

Status adjustConsoleMode() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return Error{"GetConsoleMode: " + windowsErrorText(GetLastError())};
    mode &= ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
    mode |= ENABLE_EXTENDED_FLAGS;
    if (!SetConsoleMode(input, mode)) return Error{"SetConsoleMode: " + windowsErrorText(GetLastError())};
    return {};
}

Status redirectStandardError(UniqueFd crash) {
    keptStandardError = GetStdHandle(STD_ERROR_HANDLE);
    if (keptStandardError == INVALID_HANDLE_VALUE) {
        return Error{"Failed to redirect stderr to file: " + windowsErrorText(GetLastError())};
    }
    HANDLE process = GetCurrentProcess();
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(crash.get()));
    if (!DuplicateHandle(process, file, process, &crashDuplicate, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Error{"Failed to duplicate file: " + windowsErrorText(GetLastError())};
    }
    if (!SetStdHandle(STD_ERROR_HANDLE, crashDuplicate)) {
        return Error{"Failed to redirect stderr to file: " + windowsErrorText(GetLastError())};
    }
    // The C runtime keeps its own descriptor 2; point it at the file too, for our own reports.
    keptRuntimeStandardError = _dup(2);
    _dup2(crash.get(), 2);
    return {};
}

void undoStandardErrorRedirect() {
    SetStdHandle(STD_ERROR_HANDLE, keptStandardError);
    if (crashDuplicate != nullptr) CloseHandle(crashDuplicate);
    crashDuplicate = nullptr;
    if (keptRuntimeStandardError >= 0) {
        _dup2(keptRuntimeStandardError, 2);
        _close(keptRuntimeStandardError);
        keptRuntimeStandardError = -1;
    }
}

// Windows reports faults through its own error reporting; the uncaught-exception report of init.cpp
// still reaches the crash file.
void installFaultReporters() {}
void writeStackTrace() {}

}  // namespace skinprofit
