// Standard input on POSIX systems (see console.h).
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace skinprofit {

int readInputByte() {
    unsigned char byte;
    for (;;) {
        ssize_t n = ::read(0, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

void discardUnreadInput() {
    if (::isatty(0)) ::tcflush(0, TCIFLUSH);
}

}  // namespace skinprofit
