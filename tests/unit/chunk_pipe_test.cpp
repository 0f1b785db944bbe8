#include "platform/system/chunk_pipe.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skinprofit {
namespace {

// The chunk number `n`: sizes from nothing to several times a workbook chunk, contents that tell
// the chunks apart.
std::string chunkText(int n) {
    std::string text(static_cast<std::size_t>(n % 7) * 50000 + static_cast<std::size_t>(n), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i + n) % 26);
    return text;
}

// With a second thread and without one (where no thread can be started) alike.
class ChunkPipeTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChunkPipeTest, ChunksArriveWholeAndInOrderOnTheConsumersThread) {
    std::string consumed;
    std::vector<std::thread::id> consumers;
    ChunkPipe pipe(
        [&](std::string_view chunk) {
            consumed += chunk;
            consumers.push_back(std::this_thread::get_id());
            return Status{};
        },
        GetParam());
    std::string given;
    std::string source;  // one buffer, changed after every push: the pipe keeps its own copy
    for (int n = 0; n < 60; ++n) {
        source = chunkText(n);
        given += source;
        ASSERT_TRUE(pipe.push(source).ok());
    }
    ASSERT_TRUE(pipe.drain().ok());
    EXPECT_EQ(consumed, given);
    // After drain the consumer's state is the caller's again, and the pipe goes on.
    ASSERT_TRUE(pipe.push("tail").ok());
    ASSERT_TRUE(pipe.drain().ok());
    EXPECT_EQ(consumed, given + "tail");
    ASSERT_EQ(consumers.size(), 61u);
    for (std::thread::id id : consumers) EXPECT_EQ(id != std::this_thread::get_id(), GetParam());
}

TEST_P(ChunkPipeTest, TheConsumersFirstFailureStopsTheRestAndIsReported) {
    int calls = 0;
    ChunkPipe pipe(
        [&](std::string_view) {
            ++calls;
            if (calls < 3) return Status{};
            return Status{Error{"write out.xlsx: No space left on device (" + std::to_string(calls) + ")"}};
        },
        GetParam());
    std::vector<Status> pushed;
    for (int n = 0; n < 40; ++n) pushed.push_back(pipe.push(chunkText(n)));
    Status drained = pipe.drain();
    ASSERT_FALSE(drained.ok());
    EXPECT_EQ(drained.error(), "write out.xlsx: No space left on device (3)");
    EXPECT_EQ(calls, 3);
    // A push sees the failure once it has happened, and from then on every push does.
    bool failedBefore = false;
    for (const Status& status : pushed) {
        if (failedBefore) {
            EXPECT_FALSE(status.ok());
        }
        if (!status.ok()) {
            EXPECT_EQ(status.error(), drained.error());
            failedBefore = true;
        }
    }
    EXPECT_FALSE(pipe.push("more").ok());
    EXPECT_EQ(calls, 3);
}

TEST_P(ChunkPipeTest, AnExceptionOfTheConsumerReachesTheCaller) {
    int calls = 0;
    ChunkPipe pipe(
        [&](std::string_view) -> Status {
            if (++calls == 2) throw std::runtime_error("out of memory");
            return {};
        },
        GetParam());
    auto giveAll = [&] {
        for (int n = 0; n < 10; ++n) (void)pipe.push(chunkText(n));
        (void)pipe.drain();
    };
    try {
        giveAll();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "out of memory");
    }
    EXPECT_EQ(calls, 2);
    EXPECT_THROW((void)pipe.drain(), std::runtime_error);
}

// Given up half-way (the caller failed): it ends at once, and what was consumed is a beginning of
// what was given, in order.
TEST_P(ChunkPipeTest, EndsWithoutADrainAndWithoutWaitingForTheRest) {
    std::string consumed;
    std::string given;
    {
        ChunkPipe pipe(
            [&](std::string_view chunk) {
                consumed += chunk;
                return Status{};
            },
            GetParam());
        for (int n = 0; n < 30; ++n) {
            given += chunkText(n);
            ASSERT_TRUE(pipe.push(chunkText(n)).ok());
        }
    }
    EXPECT_EQ(consumed, given.substr(0, consumed.size()));
}

INSTANTIATE_TEST_SUITE_P(Threads, ChunkPipeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SecondThread" : "CallersThread";
                         });

}  // namespace
}  // namespace skinprofit
