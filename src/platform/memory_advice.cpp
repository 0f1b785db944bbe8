#include "platform/memory_advice.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace skinprofit {

void adviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

class LargePageResource final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (bytes < LargePageAllocator<char>::kThreshold)
            return ::operator new (bytes, std::align_val_t{alignment});
        return LargePageAllocator<char>{}.allocate(bytes);
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        if (bytes < LargePageAllocator<char>::kThreshold) {
            return ::operator delete (block, std::align_val_t{alignment});
        }
        LargePageAllocator<char>{}.deallocate(static_cast<char*>(block), bytes);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource* largePageResource() {
    static LargePageResource resource;
    return &resource;
}

}  // namespace skinprofit
