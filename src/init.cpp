// Start-up: the log file beside the executable, crash.log in the working directory, and the crash
// reporters. The Windows standard-handle and console code lives in init_windows.cpp.
#include "init.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/logger.h"
#include "util.h"

namespace skinprofit {

namespace {

namespace fs = std::filesystem;

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
#ifdef _WIN32
        int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string canonicalDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    return ec ? std::string() : canonical.string();
}

#ifdef _WIN32

std::string narrow(const std::wstring& wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                            nullptr, nullptr);
    }
    return out;
}

bool executablePath(std::string& path, std::string& error) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            error = "GetModuleFileNameW: " + windowsErrorText(GetLastError());
            return false;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            path = narrow(buffer);
            return true;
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

int openForAppend(const std::string& path, std::string& error) {
    int wideLength = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength > 0 ? wideLength : 0), L'\0');
    if (wideLength > 0) {
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), wideLength);
    }
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) error = "open " + path + ": " + std::strerror(errno);
    return fd;
}

int duplicateForNotes(int fd) { return _dup(fd); }

void ensureStandardDescriptors() {}

#else

bool executablePath(std::string& path, std::string& error) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            error = std::string("readlink /proc/self/exe: ") + std::strerror(errno);
            return false;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The kernel marks an executable that was deleted (or replaced) after it started.
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    path = std::move(buffer);
    return true;
}

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? dir : "/tmp";
}

int openForAppend(const std::string& path, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) error = "open " + path + ": " + std::strerror(errno);
    return fd;
}

int duplicateForNotes(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// A process started with a standard descriptor closed would hand that number to the log file, and
// the redirection of standard error would then replace the log. Fill the gaps with /dev/null.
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

int keptStandardError = -1;

#endif

// ---- Crash reports --------------------------------------------------------------------------------

void writeStackTrace() {
#if !defined(_WIN32)
    void* frames[64];
    int count = ::backtrace(frames, 64);
    writeAll(2, "\nstack trace:\n");
    ::backtrace_symbols_fd(frames, count, 2);
#endif
}

[[noreturn]] void reportUncaughtException() {
    std::string report = "fatal error: ";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            report += std::string("uncaught exception: ") + e.what();
        } catch (...) {
            report += "uncaught exception of unknown type";
        }
    } else {
        report += "terminate called without an active exception";
    }
    report += "\n";
    writeAll(2, report);
    writeStackTrace();
    std::_Exit(2);
}

#if !defined(_WIN32)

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

void installSignalReporters() {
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

#endif

void installCrashReporters() {
    std::set_terminate(reportUncaughtException);
#if !defined(_WIN32)
    installSignalReporters();
#endif
}

// Start-up stops before anything is printed: the report goes to standard error (still the
// console) and the process ends with exit code 2.
[[noreturn]] void stopOnLogFailure(const std::string& what, const std::string& error) {
    writeAll(2, "fatal error: " + what + ": " + error + "\n");
    throw ImmediateExit{2};
}

}  // namespace

std::string callerDirectory(std::string_view sourcePath) {
    if (sourcePath.empty()) return "";
    auto slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(sourcePath.substr(0, slash));
}

std::string chooseLogDirectory(const std::string& executableDir, const std::string& tempDir,
                               const std::string& callerDir) {
    return executableDir.find(tempDir) != std::string::npos ? callerDir : executableDir;
}

std::string logFileName(std::string_view firstArgument) {
    std::string_view name = firstArgument;
    if (name.empty()) return "..log";
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
#ifdef _WIN32
    while (name.size() > 1 && name.back() == '\\') name.remove_suffix(1);
    auto slash = name.find_last_of("/\\");
#else
    auto slash = name.rfind('/');
#endif
    if (slash != std::string_view::npos && name.size() > 1) name = name.substr(slash + 1);
    return std::string(name) + ".log";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool getCurrentAbPathByExecutable(std::string& dir, std::string& error) {
    std::string path;
    if (!executablePath(path, error)) return false;
    dir = canonicalDirectory(fs::path(path).parent_path());
    return true;
}

std::string getCurrentAbPathByCaller() { return callerDirectory(__FILE__); }

bool getCurrentAbPath(std::string& dir, std::string& error) {
    std::string executableDir;
    if (!getCurrentAbPathByExecutable(executableDir, error)) return false;
    std::string tempDir = canonicalDirectory(temporaryDirectory());
    dir = chooseLogDirectory(executableDir, tempDir, getCurrentAbPathByCaller());
    return true;
}

#ifndef _WIN32

std::string redirectStandardError(int crashFd) {
    keptStandardError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (keptStandardError < 0)
        return std::string("Failed to redirect stderr to file: ") + std::strerror(errno);
    // dup2 makes descriptor 2 a duplicate of the crash file in one step; it stays inheritable.
    if (::dup2(crashFd, 2) < 0)
        return std::string("Failed to redirect stderr to file: ") + std::strerror(errno);
    return "";
}

void undoStandardErrorRedirect() {
    if (keptStandardError < 0) return;
    ::dup2(keptStandardError, 2);
    ::close(keptStandardError);
    keptStandardError = -1;
}

#endif

void openLogAndCrashFiles(int argc, char** argv) {
    ensureStandardDescriptors();
    std::string error;
    std::string dir;
    if (!getCurrentAbPath(dir, error)) stopOnLogFailure("cannot find the executable's path", error);
    std::string path = joinPath(dir, logFileName(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
    int logFd = openForAppend(path, error);
    if (logFd < 0) stopOnLogFailure("cannot open the log file", error);
    logger.attach(logFd, duplicateForNotes(2));

    int crashFd = openForAppend("crash.log", error);
    if (crashFd < 0) {
        print("Error creating file: " + error + "\n");
        throw ImmediateExit{1};
    }
    error = redirectStandardError(crashFd);
    if (!error.empty()) {
        print("Error redirecting stderr: " + error + "\n");
        throw ImmediateExit{1};
    }
    const char* undo = std::getenv("UNDO_PANICLOG");
    if (undo != nullptr && *undo != '\0') undoStandardErrorRedirect();
    installCrashReporters();
}

}  // namespace skinprofit
