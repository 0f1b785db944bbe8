// The console step, and on Windows the standard-error handle. Windows: quick-edit mode off,
// extended flags on. Elsewhere the terminal mode of standard input is read and written back
// unchanged: nothing there corresponds to those two flags, but a standard input that is no
// terminal stops start-up the same way.
#include "init.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "util.h"

namespace skinprofit {

namespace {

// Start-up stops before the banner: the report goes to standard error (by now the crash file).
[[noreturn]] void stopOnConsoleFailure(const std::string& what) {
    std::string report = "fatal error: " + what + "\n";
#ifdef _WIN32
    [[maybe_unused]] int ignored = _write(2, report.data(), static_cast<unsigned>(report.size()));
#else
    [[maybe_unused]] ssize_t ignored = ::write(2, report.data(), report.size());
#endif
    throw ImmediateExit{2};
}

#ifdef _WIN32

HANDLE keptStandardError = nullptr;
HANDLE crashDuplicate = nullptr;
int keptRuntimeStandardError = -1;

#endif

}  // namespace

#ifdef _WIN32

std::string windowsErrorText(unsigned long error) {
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

#endif

void setupConsole() {
#ifdef _WIN32
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))
        stopOnConsoleFailure("GetConsoleMode: " + windowsErrorText(GetLastError()));
    mode &= ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
    mode |= ENABLE_EXTENDED_FLAGS;
    if (!SetConsoleMode(input, mode))
        stopOnConsoleFailure("SetConsoleMode: " + windowsErrorText(GetLastError()));
#else
    termios mode{};
    if (::tcgetattr(0, &mode) != 0) {
        stopOnConsoleFailure(std::string("cannot read the console mode of standard input: ") +
                             std::strerror(errno));
    }
    if (::tcsetattr(0, TCSANOW, &mode) != 0) {
        stopOnConsoleFailure(std::string("cannot set the console mode of standard input: ") +
                             std::strerror(errno));
    }
#endif
}

#ifdef _WIN32

std::string redirectStandardError(int crashFd) {
    keptStandardError = GetStdHandle(STD_ERROR_HANDLE);
    if (keptStandardError == INVALID_HANDLE_VALUE) {
        return "Failed to redirect stderr to file: " + windowsErrorText(GetLastError());
    }
    HANDLE process = GetCurrentProcess();
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(crashFd));
    if (!DuplicateHandle(process, file, process, &crashDuplicate, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return "Failed to duplicate file: " + windowsErrorText(GetLastError());
    }
    if (!SetStdHandle(STD_ERROR_HANDLE, crashDuplicate)) {
        return "Failed to redirect stderr to file: " + windowsErrorText(GetLastError());
    }
    // The C runtime keeps its own descriptor 2; point it at the file too, for our own reports.
    keptRuntimeStandardError = _dup(2);
    _dup2(crashFd, 2);
    return "";
}

void undoStandardErrorRedirect() {
    SetStdHandle(STD_ERROR_HANDLE, keptStandardError);
    if (crashDuplicate != nullptr) CloseHandle(crashDuplicate);
    crashDuplicate = nullptr;
    if (keptRuntimeStandardError >= 0) _dup2(keptRuntimeStandardError, 2);
}

#endif

}  // namespace skinprofit
