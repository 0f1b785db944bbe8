// How a run ends, and small shared steps.
#pragma once

namespace skinprofit {

// Thrown by waitExit(): unwinds the failed step to main, which then performs the exit wait.
struct RunEnded {};

// Thrown by start-up steps that must end the process at once with `code`, without the exit wait
// (configuration not readable, log or crash file not usable, console mode not settable).
struct ImmediateExit {
    int code;
};

// Ends the run through the exit wait. A step prints its own message first, then calls this.
[[noreturn]] void waitExit();

// The exit wait itself: prints the prompt, reads standard input up to the first line feed or other
// non-blank character (or end of input), and gives the exit code 0.
int performExitWait();

}  // namespace skinprofit
