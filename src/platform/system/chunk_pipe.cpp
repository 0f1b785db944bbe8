#include "platform/system/chunk_pipe.h"

#include <system_error>
#include <tuple>
#include <utility>

namespace skinprofit {

ChunkPipe::ChunkPipe(Consumer consumer, bool secondThread) : consumer_(std::move(consumer)) {
    if (!secondThread) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had (a limit of the system): the work is done all the same, in turn.
    }
}

ChunkPipe::~ChunkPipe() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

std::pair<Status, std::exception_ptr> ChunkPipe::consume(std::string_view chunk) {
    try {
        return {consumer_(chunk), nullptr};
    } catch (...) {
        return {Status{}, std::current_exception()};
    }
}

Status ChunkPipe::outcome() const {
    if (thrown_) std::rethrow_exception(thrown_);
    return status_;
}

Status ChunkPipe::push(std::string_view chunk) {
    if (!thread_.joinable()) {
        if (status_ && !thrown_) std::tie(status_, thrown_) = consume(chunk);
        return outcome();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kWaitingChunks || !status_ || thrown_; });
    if (Status failed = outcome(); !failed) return failed;
    std::string buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
    // The copy is made outside the lock, so that the consumer can take the next chunk meanwhile.
    lock.unlock();
    buffer.assign(chunk);
    lock.lock();
    waiting_.push_back(std::move(buffer));
    lock.unlock();
    changed_.notify_all();
    return {};
}

Status ChunkPipe::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !consuming_; });
    return outcome();
}

void ChunkPipe::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
        if (closing_) return;
        std::string chunk = std::move(waiting_.front());
        waiting_.pop_front();
        // After a failure the rest is dropped, as a writer drops what follows a failed write.
        if (status_ && !thrown_) {
            consuming_ = true;
            lock.unlock();
            auto [result, thrown] = consume(chunk);
            lock.lock();
            consuming_ = false;
            status_ = std::move(result);
            thrown_ = thrown;
        }
        chunk.clear();
        spare_.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

}  // namespace skinprofit
