// How a run ends, and small shared steps.
#pragma once

#include <functional>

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

// Where reading at the exit wait stopped.
enum class ExitWaitStop { LineFeed, OtherCharacter, EndOfInput };

// Reads characters (UTF-8) from `nextByte` — a byte 0..255, or -1 at the end of input or on a
// read error — skipping Unicode white space other than the line feed, and stops at the first line
// feed, the first other character (a malformed sequence counts as one) or the end of input.
ExitWaitStop readPastBlanks(const std::function<int()>& nextByte);

}  // namespace skinprofit
