// Windows side of the large blocks of memory_advice.h: committed virtual memory (aligned to 64 KB;
// large pages there need a privilege that users do not have).
#include <windows.h>

#include <new>

#include "platform/memory_advice.h"

namespace skinprofit {

void* allocateLargeBlock(std::size_t bytes) {
    void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void freeLargeBlock(void* block, std::size_t) { ::VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace skinprofit
