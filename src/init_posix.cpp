// Start-up on POSIX systems (see init_platform.h).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "init.h"
#include "init_platform.h"
#include "platform/files/file_io.h"

namespace skinprofit {

namespace {

int keptStandardError = -1;

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV (segmentation violation)";
        case SIGABRT: return "SIGABRT (abort)";
        case SIGFPE: return "SIGFPE (arithmetic exception)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGBUS: return "SIGBUS (bus error)";
        default: return "unknown signal";
    }
}

// Runs on the alternate stack, so that a stack overflow is reported too. Only async-signal-safe
// calls from here on (backtrace was primed at installation).
void onFatalSignal(int signal) {
    writeAll(2, "fatal error: unexpected signal ");
    writeAll(2, signalName(signal));
    writeAll(2, "\n");
    writeStackTrace();
    ::_exit(2);
}

}  // namespace

const std::string_view kArgumentPathSeparators = "/";
const PathStyle kSystemPaths = kPosixPaths;

std::string firstArgument(int argc, char** argv) { return argc > 0 && argv[0] != nullptr ? argv[0] : ""; }

std::string canonicalPath(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? std::string() : pathText(canonical);
}

Result<std::string> executablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return Error{std::string("readlink /proc/self/exe: ") + std::strerror(errno)};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The kernel marks an executable that was deleted (or replaced) after it started.
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? dir : "/tmp";
}

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

int duplicateForNotes(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// A terminal outlives the program: its window never closes with it.
bool aloneOnConsole() { return false; }

Status adjustConsoleMode() {
    termios mode{};
    if (::tcgetattr(0, &mode) != 0) {
        return Error{std::string("cannot read the console mode of standard input: ") + std::strerror(errno)};
    }
    if (::tcsetattr(0, TCSANOW, &mode) != 0) {
        return Error{std::string("cannot set the console mode of standard input: ") + std::strerror(errno)};
    }
    return {};
}

Status redirectStandardError(UniqueFd crash) {
    keptStandardError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (keptStandardError < 0)
        return Error{std::string("Failed to redirect stderr to file: ") + std::strerror(errno)};
    // dup2 makes descriptor 2 a duplicate of the crash file in one step; it stays inheritable.
    if (::dup2(crash.get(), 2) < 0)
        return Error{std::string("Failed to redirect stderr to file: ") + std::strerror(errno)};
    return {};
}

void undoStandardErrorRedirect() {
    if (keptStandardError < 0) return;
    ::dup2(keptStandardError, 2);
    ::close(keptStandardError);
    keptStandardError = -1;
}

void writeStackTrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    writeAll(2, "\nstack trace:\n");
    ::backtrace_symbols_fd(frames, count, 2);
}

void installFaultReporters() {
    void* frame[1];
    ::backtrace(frame, 1);  // loads the unwinder now, outside any signal handler
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reports SIGSEGV, SIGBUS and SIGFPE itself; taking them over would hide its
    // report. The others are ours.
    const int signals[] = {SIGABRT, SIGILL};
#else
    const int signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
#endif
    for (int signal : signals) ::sigaction(signal, &action, nullptr);
}

}  // namespace skinprofit
