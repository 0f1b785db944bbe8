// Memory for large buffers and for containers that grow large: whole blocks from the system, in
// large pages where it can, so that filling them costs few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

namespace skinprofit {

// Asks the system to back the buffer with large pages where it can, which spares one page fault
// per 4 KB on first touch (costly on virtual machines). Only a hint: does nothing where unsupported.
void adviseLargeBuffer(void* data, std::size_t size);

// Blocks of `bytes` (a multiple of 2 MB) straight from the system, aligned to 2 MB and advised for
// large pages (on Windows, whose large pages need a privilege, in ordinary pages); throws
// std::bad_alloc. They bypass the heap, so that taking and giving back large blocks never changes
// how the heap places everything else (glibc, for one, serves ever larger requests from its heap
// after a large block has been freed).
void* allocateLargeBlock(std::size_t bytes);
void freeLargeBlock(void* block, std::size_t bytes);

// An allocator for containers that grow large: blocks of 512 KB or more are rounded up to whole
// 2 MB and taken by allocateLargeBlock, so that they fill without a fault per 4 KB. Smaller blocks
// come from the ordinary allocator.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
    static constexpr std::size_t kThreshold = kLargePage / 4;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) {}  // NOLINT: rebinding is implicit by design

    T* allocate(std::size_t count) {
        if (count * sizeof(T) < kThreshold) return std::allocator<T>{}.allocate(count);
        if (count > (SIZE_MAX - kLargePage) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLargeBlock(roundUp(count * sizeof(T))));
    }
    void deallocate(T* block, std::size_t count) {
        if (count * sizeof(T) < kThreshold) return std::allocator<T>{}.deallocate(block, count);
        freeLargeBlock(block, roundUp(count * sizeof(T)));
    }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }

private:
    static std::size_t roundUp(std::size_t bytes) {
        return (bytes + kLargePage - 1) / kLargePage * kLargePage;
    }
};

// A byte buffer of a fixed size, not zero-filled, allocated by the rule above: one of 512 KB or
// more lies whole in large pages, its first and last bytes included.
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size) : data_(LargePageAllocator<char>{}.allocate(size)), size_(size) {}
    ~LargeBuffer() { reset(); }
    LargeBuffer(LargeBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            std::swap(data_, other.data_);
            std::swap(size_, other.size_);
        }
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* get() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void reset() {
        if (data_ != nullptr) LargePageAllocator<char>{}.deallocate(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Memory handed out front to back from blocks of whole large pages (each block twice the one before,
// up to 64 MB), for a pool's chunks: giving a piece back does nothing, release() returns every
// block. (std::pmr::monotonic_buffer_resource would do the same, but it keeps its bookkeeping at
// the end of each block, which makes the block's last large page resident for a few bytes.)
// Alignments up to 4 KB.
class LargePageArena final : public std::pmr::memory_resource {
public:
    LargePageArena() = default;
    ~LargePageArena() override { release(); }
    LargePageArena(const LargePageArena&) = delete;
    LargePageArena& operator=(const LargePageArena&) = delete;

    void release();

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    struct Block {
        char* data;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // bytes of the last block handed out
};

}  // namespace skinprofit
