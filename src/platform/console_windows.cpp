// Standard input on Windows (see console.h).
#include <io.h>

#include <cerrno>

#include "platform/console.h"

namespace skinprofit {

int readInputByte() {
    unsigned char byte;
    for (;;) {
        int n = ::_read(0, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// The console drops what was not read when the program ends.
void discardUnreadInput() {}

}  // namespace skinprofit
