// Standard input and output on POSIX systems (see console.h).
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/file_io.h"

namespace skinprofit {

void writeStandardOutput(std::string_view text) {
    // The length is passed explicitly, so the text needs no terminating null.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int readInputByte() {
    char byte;
    // Restarts a read interrupted by a signal; end of input and other errors give -1. The unsigned
    // cast keeps byte 0xFF, returned as 255, distinct from that.
    for (;;) {
        long n = readOnce(0, &byte, 1);
        if (n == 1) return static_cast<unsigned char>(byte);
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

void discardUnreadInput() {
    if (::isatty(0)) ::tcflush(0, TCIFLUSH);
}

}  // namespace skinprofit
