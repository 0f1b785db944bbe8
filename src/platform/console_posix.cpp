// Standard input on POSIX systems (see console.h).
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"

namespace skinprofit {

void discardUnreadInput() {
    if (::isatty(0)) ::tcflush(0, TCIFLUSH);
}

}  // namespace skinprofit
