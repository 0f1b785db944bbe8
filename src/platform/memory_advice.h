// A hint for large, short-lived buffers that are filled once from start to end.
#pragma once

#include <cstddef>

namespace skinprofit {

// Asks the system to back the buffer with large pages where it can, which spares one page fault
// per 4 KB on first touch (costly on virtual machines). Only a hint: does nothing where unsupported.
void adviseLargeBuffer(void* data, std::size_t size);

}  // namespace skinprofit
