// How a run ends, what a decision has a step say, the price pick and the two-decimal step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/logger.h"

namespace skinprofit {

// What a decision has its step say: console text, then log events.
struct Output {
    std::string console;
    std::vector<LogEntry> events;

    bool operator==(const Output&) const = default;
};

// Prints the console text (if any), then writes the events to the log.
void emit(const Output& output);

// Thrown by waitExit(): unwinds the failed step to main, which then performs the exit wait.
struct RunEnded {};

// Thrown by start-up steps that must end the process at once with `code`, without the exit wait
// (configuration not readable, log or crash file not usable, console mode not settable). Only a
// process alone on its console (whose window closes with it) waits at the exit prompt first, so that
// the message can be read; not when the console itself failed (there is nothing to read from).
struct ImmediateExit {
    int code;
    bool waitWhenAlone = true;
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

// What a sell-order reply offers at position n (counting from 1).
struct PricePick {
    bool tooManyRequests = false;  // the reply mentions BUFF's rate limit
    std::size_t itemsCount = 0;    // the sell orders in data.items
    bool found = false;            // whether an order was taken: the smaller of n and itemsCount is > 0
    double price = 0;              // the float reading of that order's price brought to two decimals
                                   // (Decimal); 0 when none was taken
    Output output;                 // the rate-limit warning line; the "price items error" event when
                                   // no order was taken
};

// Reads the n-th sell order of `reply`, or the last one when there are fewer.
PricePick pickItemPrice(std::int64_t n, std::string_view reply);

// pickItemPrice with its output said. Gives the price or 0.
double getItemPrice(std::int64_t n, const std::string& reply);

// `x` brought to two decimals: written as a correct "%.2f" writes it and read back. NaN and the
// infinities come back unchanged.
double Decimal(double x);

}  // namespace skinprofit
