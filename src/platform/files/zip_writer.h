// A zip container written front to back: each entry is compressed with deflate as its bytes
// arrive and handed to the output at once, so that an entry of any size needs only a small buffer.
//
// Entries carry their checksum and sizes in a data descriptor after the data (the local header
// cannot know them before the data has gone out); the central directory at the end repeats them.
// Without zip64: a container whose entries or offsets reach 4 GB is refused.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

class ZipWriter {
public:
    // Receives the container's bytes in order; a failure stops the container.
    using Output = std::function<Status(std::string_view)>;

    // `time` is given to every entry (so the same entries and time give the same bytes);
    // `nameInErrors` begins the messages of the container's own faults.
    ZipWriter(Output output, std::time_t time, std::string nameInErrors);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // An entry whose content comes in pieces: begin, any number of writes, end.
    Status beginEntry(std::string_view name);
    Status write(std::string_view bytes);
    Status endEntry();
    // An entry whose content is at hand.
    Status addEntry(std::string_view name, std::string_view bytes);
    // Writes the central directory; the container is complete after it.
    Status finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    struct Deflater;

    // Passes the compressed bytes that deflate produced to the output.
    Status deflate(std::string_view bytes, bool last);
    Status emit(std::string_view bytes);
    Status fault(std::string_view what) const;

    Output output_;
    std::string nameInErrors_;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    std::unique_ptr<Deflater> deflater_;
    std::string compressed_;  // deflate's output buffer, reused
    std::vector<Entry> entries_;
    bool inEntry_ = false;
    std::uint64_t written_ = 0;  // bytes handed to the output so far
};

}  // namespace skinprofit
