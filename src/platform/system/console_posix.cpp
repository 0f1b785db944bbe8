// Standard input and output on POSIX systems (see console.h).
#include <termios.h>
#include <unistd.h>

#include "platform/system/console.h"

namespace skinprofit {

// A terminal takes and gives UTF-8 bytes as they are.
bool writeConsoleText(std::string_view) { return false; }
std::optional<int> readConsoleByte() { return std::nullopt; }

// A terminal's title is the user's (or the shell's) to set.
void writeConsoleTitle(std::string_view) {}
void writeFirstConsoleTitle() {}

void discardUnreadInput() {
    if (::isatty(0)) ::tcflush(0, TCIFLUSH);
}

}  // namespace skinprofit
