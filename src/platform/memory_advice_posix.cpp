// POSIX side of the large blocks of memory_advice.h: anonymous mappings.
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/memory_advice.h"

namespace skinprofit {

void* allocateLargeBlock(std::size_t bytes) {
    constexpr std::size_t kAlignment = LargePageAllocator<char>::kLargePage;
    // Map 2 MB more than asked and give back what lies before and after the aligned block.
    std::size_t mapped = bytes + kAlignment;
    void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    auto begin = reinterpret_cast<std::uintptr_t>(start);
    std::uintptr_t block = (begin + kAlignment - 1) & ~std::uintptr_t{kAlignment - 1};
    if (block > begin) ::munmap(start, block - begin);
    if (std::uintptr_t end = begin + mapped; end > block + bytes) {
        ::munmap(reinterpret_cast<void*>(block + bytes), end - (block + bytes));
    }
    adviseLargeBuffer(reinterpret_cast<void*>(block), bytes);
    return reinterpret_cast<void*>(block);
}

void freeLargeBlock(void* block, std::size_t bytes) { ::munmap(block, bytes); }

}  // namespace skinprofit
