// Standard input on Windows (see console.h).
#include "platform/console.h"

namespace skinprofit {

// The console drops what was not read when the program ends.
void discardUnreadInput() {}

}  // namespace skinprofit
