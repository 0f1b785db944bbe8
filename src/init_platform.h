// The per-system half of start-up, behind a small interface: init_posix.cpp and init_windows.cpp
// each implement it; init.cpp holds everything that is the same on both.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "init.h"
#include "platform/result.h"

namespace skinprofit {

// The characters that separate path elements in the first command-line argument.
extern const std::string_view kArgumentPathSeparators;
// How this system writes paths: its separator and whether letter case tells names apart.
extern const PathStyle kSystemPaths;

// The full path of the running executable.
Result<std::string> executablePath();
// The first command-line argument as the program was invoked, in UTF-8 ("" when there is none).
std::string firstArgument(int argc, char** argv);
// `path` in canonical form (links resolved; on Windows also short names expanded) as UTF-8; the
// empty text when that fails.
std::string canonicalPath(const std::filesystem::path& path);
// The system's temporary directory, as the system reports it, without a trailing separator.
std::string temporaryDirectory();
// A process started with a standard descriptor closed would hand that number to the log file;
// fills such gaps (a no-op where the system cannot start a process so).
void ensureStandardDescriptors();
// A private duplicate of `fd` for the log's failure notes.
int duplicateForNotes(int fd);
// Whether the process is the only one on its console (Windows: a console opened for it alone, as
// by a double-click, which closes when it ends); never elsewhere.
bool aloneOnConsole();

// The console step: quick-edit mode off, extended flags on (Windows); elsewhere the terminal mode
// of standard input is read and written back unchanged, which fails the same way for standard
// input that is no terminal. The error names the failed call and the system's text.
Status adjustConsoleMode();

// Reports of fatal signals and faults, where the system has them; the stack trace of the current
// thread on standard error, where the system can give one (both safe inside a signal handler).
void installFaultReporters();
void writeStackTrace();

}  // namespace skinprofit
