// The load and save procedures shared by the cache files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/files/value_stream_reader.h"
#include "platform/result.h"

namespace skinprofit {

// Loads `fileName` into a table through `sink`. A missing file is silently skipped; an unopenable
// file prints "open file error: ...", a bad stream "decode error: ..." (entries read so far stay).
void loadCacheFile(const char* fileName, const vstream::MapShape& shape, vstream::MapEntrySink& sink);

// A cache file read whole at the start of the step that uses it (the history file, the sales file).
template <typename File>
struct CacheFileLoad {
    enum class State { Missing, Unreadable, Read };
    State state = State::Missing;
    std::string fault;  // Unreadable: the description of the fault
    File file;          // Read
};

// The bytes of `fileName` in the working directory: nothing when it does not exist, else the bytes
// or the open or read failure.
std::optional<Result<FileBytes>> readCacheBytes(const char* fileName);

// Reads `fileName` and decodes it whole; prints nothing.
template <typename File>
CacheFileLoad<File> readWholeCacheFile(const char* fileName, Result<File> (*decode)(std::string_view)) {
    CacheFileLoad<File> load;
    std::optional<Result<FileBytes>> bytes = readCacheBytes(fileName);
    if (!bytes) return load;
    load.state = CacheFileLoad<File>::State::Unreadable;
    if (!*bytes) {
        load.fault = bytes->error();
        return load;
    }
    Result<File> file = decode((*bytes)->view());
    if (!file) {
        load.fault = file.error();
        return load;
    }
    load.state = CacheFileLoad<File>::State::Read;
    load.file = std::move(*file);
    return load;
}

// Hands each finished message of the stream to the file, one write per message. After the first
// failure (a message that could not be finished, a failed write) the later messages are dropped
// and the save reports that failure.
class MessageOut {
public:
    explicit MessageOut(FileReplacement& file) : file_(file) {}
    void operator()(std::string_view message) const;
    void operator()(const Result<std::string_view>& message) const;
    const Status& status() const { return status_; }

private:
    FileReplacement& file_;
    mutable Status status_;
};

// Saves the stream that `encode` produces as `fileName`, replacing the old file only once the new
// one is complete and on disk. Prints "create file error: ..." or "encode error: ..." on failure,
// in which case the old file stays as it was. Where no new file can be made beside it, the file is
// rewritten in place (a failed write then leaves what was written); a file that the user may not
// write is refused with "create file error: ...".
void saveCacheFile(const char* fileName, const std::function<void(const MessageOut&)>& encode);

}  // namespace skinprofit
