// Start-up: the log file beside the executable, crash.log in the working directory, and the crash
// reporters. What differs between systems is in init_posix.cpp and init_windows.cpp.
#include "init.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "init_platform.h"
#include "platform/files/file_io.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/ascii.h"
#include "util.h"

namespace skinprofit {

namespace {

namespace fs = std::filesystem;

// The standard error the process had when it started (the log's failure notes go there too): what
// the user sees after standard error went to crash.log.
int seenStandardError = -1;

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

// Start-up stops before anything is printed: the report goes to standard error (still the
// console) and the process ends with exit code 2.
[[noreturn]] void stopOnLogFailure(const std::string& what, const std::string& error) {
    writeAll(2, "fatal error: " + what + ": " + error + "\n");
    throw ImmediateExit{2};
}

// Start-up stops before the banner: the report goes to standard error (by now the crash file), and
// what to do to the standard error the user sees, since nothing else is printed.
[[noreturn]] void stopOnConsoleFailure(const std::string& what) {
    writeAll(2, "fatal error: " + what + "\n");
    if (seenStandardError >= 0) writeAll(seenStandardError, consoleFailureNote(what));
    throw ImmediateExit{2, false};
}

}  // namespace

std::string consoleFailureNote(std::string_view error) {
    const std::string why(error);
    return "程序需要在控制台（命令行窗口）中运行：标准输入不是终端，可能被管道或文件重定向了(" + why +
           ")。请双击运行，或在命令行窗口中直接运行，不要重定向输入\n"
           "skinprofit must run on a console: standard input is not a terminal, perhaps a pipe or a "
           "file (" +
           why + "). Start it by double-click or from a console window, without redirecting its input\n";
}

std::string callerDirectory(std::string_view sourcePath) {
    if (sourcePath.empty()) return "";
    auto slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(sourcePath.substr(0, slash));
}

bool isInsideFolder(std::string_view folder, std::string_view ancestor, PathStyle style) {
    if (folder.empty() || ancestor.empty()) return false;
    auto separator = [&](char c) { return style.separators.find(c) != std::string_view::npos; };
    // A root ("/", "C:\\") keeps only what comes before its separator.
    while (!ancestor.empty() && separator(ancestor.back())) ancestor.remove_suffix(1);
    if (folder.size() < ancestor.size()) return false;
    for (std::size_t i = 0; i < ancestor.size(); ++i) {
        char a = folder[i], b = ancestor[i];
        if (a == b || (separator(a) && separator(b))) continue;
        if (style.ignoreCase && ascii::toLower(a) == ascii::toLower(b)) continue;
        return false;
    }
    // A whole element: "/tmp" holds "/tmp/x" but not "/tmp-old".
    return folder.size() == ancestor.size() || separator(folder[ancestor.size()]);
}

LogPlacement chooseLogDirectory(const std::string& executableDir, const std::string& tempDir,
                                const std::string& callerDir, PathStyle style) {
    if (isInsideFolder(executableDir, tempDir, style)) return {callerDir, !callerDir.empty()};
    return {executableDir, false};
}

std::string logFileName(std::string_view firstArgument) {
    std::string_view name = firstArgument;
    if (name.empty()) return "..log";
    while (name.size() > 1 && kArgumentPathSeparators.find(name.back()) != std::string_view::npos) {
        name.remove_suffix(1);
    }
    auto slash = name.find_last_of(kArgumentPathSeparators);
    if (slash != std::string_view::npos && name.size() > 1) name = name.substr(slash + 1);
    return std::string(name) + ".log";
}

std::string joinPath(const std::string& dir, const std::string& name, PathStyle style) {
    if (dir.empty()) return name;
    if (style.separators.find(dir.back()) != std::string_view::npos) return dir + name;
    return dir + style.separators.front() + name;
}

Result<std::string> getCurrentAbPathByExecutable() {
    Result<std::string> path = executablePath();
    if (!path) return Error{path.error()};
    return canonicalPath(pathFromUtf8(*path).parent_path());
}

std::string getCurrentAbPathByCaller() { return callerDirectory(kInitSourcePath); }

Result<LogPlacement> getCurrentAbPath() {
    Result<std::string> executableDir = getCurrentAbPathByExecutable();
    if (!executableDir) return Error{executableDir.error()};
    std::string tempDir = canonicalPath(pathFromUtf8(temporaryDirectory()));
    return chooseLogDirectory(*executableDir, tempDir, getCurrentAbPathByCaller(), kSystemPaths);
}

void openLogAndCrashFiles(int argc, char** argv) {
    ensureStandardDescriptors();
    Result<LogPlacement> place = getCurrentAbPath();
    if (!place) stopOnLogFailure("cannot find the executable's path", place.error());
    const std::string name = logFileName(firstArgument(argc, argv));
    if (place->makeDirectory) {
        // A failure shows in the open below, which names the path.
        std::error_code ignored;
        fs::create_directories(pathFromUtf8(place->directory), ignored);
    }
    Result<UniqueFd> log = openForAppend(pathFromUtf8(joinPath(place->directory, name, kSystemPaths)));
    // A folder the user may not write (an executable installed for all users): the working
    // directory, where crash.log goes too, is the user's own.
    if (!log && !place->directory.empty()) {
        Result<UniqueFd> here = openForAppend(pathFromUtf8(name));
        if (!here) stopOnLogFailure("cannot open the log file", log.error() + "; " + here.error());
        log = std::move(here);
    }
    if (!log) stopOnLogFailure("cannot open the log file", log.error());
    // Both files stay open for the life of the process.
    seenStandardError = duplicateForNotes(2);
    logger.attach(log->release(), seenStandardError);

    Result<UniqueFd> crash = openForAppend("crash.log");
    if (!crash) {
        print("Error creating file: " + crash.error() + "\n");
        throw ImmediateExit{1};
    }
    if (Status redirected = redirectStandardError(std::move(*crash)); !redirected) {
        print("Error redirecting stderr: " + redirected.error() + "\n");
        throw ImmediateExit{1};
    }
    const char* undo = std::getenv("UNDO_PANICLOG");
    if (undo != nullptr && *undo != '\0') undoStandardErrorRedirect();
    std::set_terminate(reportUncaughtException);
    installFaultReporters();
}

void setupConsole() {
    if (Status mode = adjustConsoleMode(); !mode) stopOnConsoleFailure(mode.error());
}

}  // namespace skinprofit
