// Start-up: the log file, the crash file, crash reports and the console.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

// Opens the log beside the executable and crash.log in the working directory, points standard
// error at crash.log (unless UNDO_PANICLOG is set) and installs the crash reporters. Throws
// ImmediateExit{2} when the log cannot be opened, ImmediateExit{1} for crash.log failures.
void openLogAndCrashFiles(int argc, char** argv);

// Console set-up: quick-edit mode off. Throws ImmediateExit{2} when the mode cannot be read or set.
void setupConsole();

// ---- Pieces of the log path (pure, for tests) ----

// The directory part of a source path as the build recorded it: the text before its last '/',
// "." when it has none, "" for an empty path.
std::string callerDirectory(std::string_view sourcePath);

// The log directory: `callerDir` when `tempDir` occurs anywhere in `executableDir` (an empty
// `tempDir` always does), else `executableDir`.
std::string chooseLogDirectory(const std::string& executableDir, const std::string& tempDir,
                               const std::string& callerDir);

// The last element of the program's first argument with ".log" appended ("/opt/x/report" ->
// "report.log"; an empty argument counts as ".").
std::string logFileName(std::string_view firstArgument);

// `dir` joined with `name`; an empty `dir` leaves `name` relative to the working directory.
std::string joinPath(const std::string& dir, const std::string& name);

// ---- The log directory (system facts) ----

// The canonical directory of the running executable ("" when it cannot be made canonical); an
// error when the executable's path cannot be learned.
Result<std::string> getCurrentAbPathByExecutable();
// The directory of this module's recorded source path (see callerDirectory).
std::string getCurrentAbPathByCaller();
// The log directory: by executable, unless the executable lies inside the temporary directory.
Result<std::string> getCurrentAbPath();

// ---- Standard error (per system: init_posix.cpp, init_windows.cpp) ----

// Points standard error at `crashFd`, keeping the original standard error for undoing.
Status redirectStandardError(int crashFd);
// Puts the kept standard error back (UNDO_PANICLOG); failures are ignored.
void undoStandardErrorRedirect();

}  // namespace skinprofit
