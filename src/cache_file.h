// The load and save procedure shared by the two cache files.
#pragma once

#include <functional>
#include <string_view>

#include "platform/files/replace_file.h"
#include "platform/files/value_stream_reader.h"
#include "platform/result.h"

namespace skinprofit {

// Loads `fileName` into a table through `sink`. A missing file is silently skipped; an unopenable
// file prints "open file error: ...", a bad stream "decode error: ..." (entries read so far stay).
void loadCacheFile(const char* fileName, const vstream::MapShape& shape, vstream::MapEntrySink& sink);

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
