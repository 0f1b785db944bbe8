// Hands chunks of bytes to a consumer that runs on a second thread, so that making the next chunk
// overlaps with consuming this one (the workbook: its XML is made on the caller's thread while the
// previous piece is compressed and written). One thread gives the chunks (push, drain); where no
// second thread can be started, each chunk is consumed at once on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

class ChunkPipe {
public:
    using Consumer = std::function<Status(std::string_view)>;
    // Chunks that may wait for the consumer: enough to cover the jitter between the two threads,
    // few enough that the memory stays small.
    static constexpr std::size_t kWaitingChunks = 3;

    // Starts the consumer's thread (unless `secondThread` is false). The consumer sees the chunks
    // in the order given, one at a time.
    explicit ChunkPipe(Consumer consumer, bool secondThread = true);
    // Drops the chunks that still wait, lets the one being consumed finish and ends the thread.
    ~ChunkPipe();
    ChunkPipe(const ChunkPipe&) = delete;
    ChunkPipe& operator=(const ChunkPipe&) = delete;

    // Queues a copy of `chunk`, waiting while kWaitingChunks wait already. After the consumer has
    // failed, nothing more is queued and its first failure is returned; an exception that it threw
    // is thrown again here.
    Status push(std::string_view chunk);
    // Waits until every chunk given so far has been consumed; then as push. Until the next push,
    // whatever the consumer works on may be used on the caller's thread.
    Status drain();

private:
    void run();
    // The consumer's verdict on one chunk, or what it threw.
    std::pair<Status, std::exception_ptr> consume(std::string_view chunk);
    // The consumer's first failure; throws what it threw. The lock is held.
    Status outcome() const;

    Consumer consumer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::vector<std::string> spare_;  // consumed chunks' buffers, kept for reuse
    bool consuming_ = false;
    bool closing_ = false;
    Status status_;
    std::exception_ptr thrown_;
    std::thread thread_;  // none when the chunks are consumed on the caller's thread
};

}  // namespace skinprofit
