// Console output. Every message to the user goes through here, so tests can capture it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skinprofit {

// Writes `text` to standard output (or the capture buffer) and flushes it.
void print(std::string_view text);
// Writes `text` to standard error (the crash file during a run) and flushes it: diagnostics that
// are no message for the user, such as the warnings the platform hands back.
void printStandardError(std::string_view text);

// Whether the text printed so far ends its line (true before anything is printed), so that a line
// added after a message that ends without a line break can begin on a line of its own.
bool atLineStart();

// Tests: while a capture buffer is set, print() appends to it instead of writing to stdout.
void captureConsole(std::string* buffer);

// The console window's title (UTF-8), a place for progress that does not touch the console's text.
// The first title set keeps the one it replaces, which restoreConsoleTitle() puts back. Only a
// Windows console has such a title (console_windows.cpp); elsewhere both do nothing.
void setConsoleTitle(std::string_view title);
void restoreConsoleTitle();

// Tests: while a title capture is set, the two calls above record into it instead.
struct ConsoleTitleCapture {
    std::vector<std::string> titles;  // as set, in order
    int restores = 0;
};
void captureConsoleTitle(ConsoleTitleCapture* capture);

// Where standard output or input is a Windows console, text goes and comes as characters (UTF-8
// inside the program) rather than as bytes in the console's code page; console_windows.cpp.
// Elsewhere (console_posix.cpp) and on redirected handles they do nothing, and bytes pass unchanged.
// Whether `text` was written to a console.
bool writeConsoleText(std::string_view text);
// The next byte of what was typed at the console (-1 at the end of input); nullopt for no console.
std::optional<int> readConsoleByte();
// Sets the window's title, keeping the first one replaced; puts that one back.
void writeConsoleTitle(std::string_view title);
void writeFirstConsoleTitle();

// One byte of standard input (0..255), or -1 at the end of input or on a read error. Typed text
// comes as UTF-8 whatever the console's code page (console_windows.cpp).
int readInputByte();
// Drops input that was typed but not read: a terminal or a Windows console would hand it to the
// shell after the program ends (console_posix.cpp, console_windows.cpp).
void discardUnreadInput();

}  // namespace skinprofit
