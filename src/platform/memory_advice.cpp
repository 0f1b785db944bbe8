/*
 * Advises large pages for buffers and hands out arena memory from blocks that grow. An allocation
 * is cut from the last block if it fits; otherwise a new block is taken and the rest of the old
 * one stays unused until release().
 */
#include "platform/memory_advice.h"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace skinprofit {

void adviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down, so only large pages wholly inside the buffer are
    // advised.
    std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void LargePageArena::release() {
    // Every pointer handed out by the arena becomes invalid here.
    for (const Block& block : blocks_) freeLargeBlock(block.data, block.size);
    blocks_.clear();
    used_ = 0;
}

void* LargePageArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    constexpr std::size_t kLargePage = LargePageAllocator<char>::kLargePage;
    constexpr std::size_t kLargestBlock = 32 * kLargePage;
    // The size bound keeps the rounding below from overflowing.
    if (alignment > 4096 || bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
    if (!blocks_.empty()) {
        const Block& block = blocks_.back();
        std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (at <= block.size && bytes <= block.size - at) {
            used_ = at + bytes;
            return block.data + at;
        }
    }
    std::size_t size = blocks_.empty() ? kLargePage : std::min(blocks_.back().size * 2, kLargestBlock);
    // A request above the doubled size gets a block of its own size in whole pages: 5 MB takes 6
    // MB as a first block.
    size = std::max(size, (bytes + kLargePage - 1) / kLargePage * kLargePage);
    blocks_.reserve(blocks_.size() + 1);  // so that nothing can fail once the block is taken
    auto* data = static_cast<char*>(allocateLargeBlock(size));
    blocks_.push_back({data, size});
    used_ = bytes;
    return data;
}

}  // namespace skinprofit
