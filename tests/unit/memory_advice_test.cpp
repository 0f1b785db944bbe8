/*
 * Checks that large-page memory comes out usable, separate and properly owned. The arena test
 * fills many pieces with marks, looks at the marks once all pieces are written, then releases and
 * repeats on the same arena. The buffer test takes one small and one large buffer through move
 * construction and move assignment.
 */
#include "platform/memory_advice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace skinprofit {
namespace {

struct Piece {
    unsigned char* data;
    std::size_t size;
    unsigned char mark;
};

// Pieces of many sizes, a few larger than a whole block: each aligned as asked, and none overlaps
// another (each keeps its own mark until the end). After release the arena serves again.
TEST(LargePageArena, HandsOutSeparateAlignedPiecesAndServesAgainAfterRelease) {
    constexpr std::size_t kLargePage = LargePageAllocator<char>::kLargePage;
    LargePageArena arena;
    for (int round = 0; round < 2; ++round) {
        std::vector<Piece> pieces;
        std::size_t sizes[] = {1, 24, 100, 4096, 300000, kLargePage - 8, 3 * kLargePage + 5, 7};
        std::size_t alignments[] = {1, 8, 16, 64, 4096};
        // Eight sizes and five alignments share no factor, so 80 rounds meet each of the 40
        // pairings twice. For n = 11 the piece has 4096 bytes aligned to 8.
        for (int n = 0; n < 80; ++n) {
            std::size_t size = sizes[n % std::size(sizes)];
            std::size_t alignment = alignments[n % std::size(alignments)];
            auto* data = static_cast<unsigned char*>(arena.allocate(size, alignment));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignment, 0u) << n;
            // n stays below 80, so it fits a byte and no two pieces of a round share a mark.
            auto mark = static_cast<unsigned char>(n);
            std::memset(data, mark, size);
            pieces.push_back({data, size, mark});
        }
        // Runs only after the last piece is filled, since an overlap shows when a later fill
        // overwrites an earlier mark.
        for (const Piece& piece : pieces) {
            ASSERT_EQ(piece.data[0], piece.mark);
            ASSERT_EQ(piece.data[piece.size - 1], piece.mark);
            ASSERT_EQ(piece.data[piece.size / 2], piece.mark);
        }
        arena.deallocate(pieces[3].data, pieces[3].size, 4096);  // does nothing, harms nothing
        // Ends the life of this round's pieces; the next round starts with a new vector and never
        // reads the old pointers.
        arena.release();
    }
}

TEST(LargeBuffer, LargeAndSmallBuffersAreWholeAndMoveTheirOwnership) {
    for (std::size_t size : {std::size_t{10}, std::size_t{5} << 20}) {
        LargeBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        std::memset(buffer.get(), 'x', size);
        LargeBuffer moved(std::move(buffer));
        // Reading the moved-from buffer is intended: it must be left null and with size 0.
        EXPECT_EQ(buffer.get(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(moved.get()[size - 1], 'x');
        LargeBuffer assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size(), size);
        EXPECT_EQ(assigned.get()[0], 'x');
    }
}

}  // namespace
}  // namespace skinprofit
