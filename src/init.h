// Start-up: the log file, the crash file and the console.
#pragma once

namespace skinprofit {

// Opens the log beside the executable and crash.log in the working directory, and points
// standard error at crash.log. Throws ImmediateExit on failure.
void openLogAndCrashFiles(int argc, char** argv);

// Console set-up: quick-edit mode off. Throws ImmediateExit{2} when the mode cannot be read or set.
void setupConsole();

}  // namespace skinprofit
