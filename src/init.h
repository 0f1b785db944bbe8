// Start-up: the log file, the crash file, crash reports and the console.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_io.h"
#include "platform/result.h"

namespace skinprofit {

// Opens the log beside the executable (or where getCurrentAbPath puts it; in the working directory
// when it cannot be opened there) and crash.log in the working directory, points standard error at
// crash.log (unless UNDO_PANICLOG is set) and installs the crash reporters. Throws ImmediateExit{2}
// when the log cannot be opened in either place, ImmediateExit{1} for crash.log failures.
void openLogAndCrashFiles(int argc, char** argv);

// Console set-up: quick-edit mode off. Throws ImmediateExit{2} when the mode cannot be read or set.
void setupConsole();

// ---- Pieces of the log path (pure, for tests) ----

// What the user reads on the standard error they started with when the console step fails
// (standard input that is no terminal): why, with the system's `error`, and what to do, in Chinese
// and in English; two lines.
std::string consoleFailureNote(std::string_view error);

// The directory part of a source path as the build recorded it: the text before its last '/',
// "." when it has none, "" for an empty path.
std::string callerDirectory(std::string_view sourcePath);

// How the system writes paths: the characters that separate their elements (the first one is
// the one written when joining) and whether names differ only in letter case name the same file.
struct PathStyle {
    std::string_view separators;
    bool ignoreCase;
};
inline constexpr PathStyle kPosixPaths{"/", false};
inline constexpr PathStyle kWindowsPaths{"\\/", true};

// Whether `folder` is `ancestor` itself or lies below it: whole path elements of two canonical
// paths compared (ASCII letter case ignored where the style says so). Never when either is empty,
// that is not known.
bool isInsideFolder(std::string_view folder, std::string_view ancestor, PathStyle style);

// Where the log file goes.
struct LogPlacement {
    std::string directory;       // "" for the working directory
    bool makeDirectory = false;  // the temporary-directory rule chose it: created when missing
};

// The log directory: `callerDir` (relative to the working directory, created when missing) when
// the executable's directory lies inside the temporary directory, else `executableDir`. An empty
// `tempDir` (it could not be made canonical) or `executableDir` never counts as inside.
LogPlacement chooseLogDirectory(const std::string& executableDir, const std::string& tempDir,
                                const std::string& callerDir, PathStyle style);

// The last element of the program's first argument with ".log" appended ("/opt/x/report" ->
// "report.log"; an empty argument counts as ".").
std::string logFileName(std::string_view firstArgument);

// `dir` joined with `name` by the style's separator; an empty `dir` leaves `name` relative to the
// working directory.
std::string joinPath(const std::string& dir, const std::string& name, PathStyle style);

// ---- The log directory (system facts) ----

// The canonical directory of the running executable ("" when it cannot be made canonical); an
// error when the executable's path cannot be learned.
Result<std::string> getCurrentAbPathByExecutable();
// This module's source path as the project names it: the log folder of an executable that lies
// inside the temporary directory is its directory ("skinprofit", under the working directory).
inline constexpr std::string_view kInitSourcePath = "skinprofit/init.cpp";
// The directory of kInitSourcePath (see callerDirectory).
std::string getCurrentAbPathByCaller();
// The log directory: by executable, unless the executable lies inside the temporary directory.
Result<LogPlacement> getCurrentAbPath();

// ---- Standard error (per system: init_posix.cpp, init_windows.cpp) ----

// Points standard error at the crash file, keeping the original standard error for undoing. Takes
// the file: its own descriptor is closed once standard error is a copy of it.
Status redirectStandardError(UniqueFd crash);
// Puts the kept standard error back (UNDO_PANICLOG); failures are ignored.
void undoStandardErrorRedirect();

}  // namespace skinprofit
