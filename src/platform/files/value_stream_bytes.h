// The value stream's basic encodings: unsigned and signed integers, floats and texts, plus the
// type ids and limits that the writer and the reader share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skinprofit::vstream {

// Type ids that every reader knows without a definition.
enum BuiltinType : std::int64_t {
    kBool = 1,
    kInt = 2,
    kUint = 3,
    kFloat = 4,
    kBytes = 5,
    kText = 6,
    kComplex = 7,
    kDynamic = 8,
};
// Ids below this are reserved for the format and never defined in a stream.
constexpr std::int64_t kFirstStreamType = 64;
// A message body must be shorter than this, on write and on read.
constexpr std::uint64_t kMaxBodyLength = std::uint64_t{1} << 33;

// A malformed stream (reader) or a value that cannot be written (writer).
struct StreamFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void appendUint(std::string& out, std::uint64_t value);
void appendInt(std::string& out, std::int64_t value);
void appendFloat(std::string& out, double value);
void appendText(std::string& out, std::string_view text);

// Reads the basic encodings from a byte range; every read past the end is a StreamFault.
class ByteCursor {
public:
    explicit ByteCursor(std::string_view bytes)
        : pos_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(pos_ + bytes.size()) {}

    std::uint64_t readUint() {
        if (pos_ == end_) throw StreamFault("unexpected end of data");
        unsigned char first = *pos_++;
        if (first < 0x80) return first;
        return readLongUint(first);
    }
    std::int64_t readInt();
    double readFloat();
    std::string_view readText() { return take(readUint()); }
    // The next `count` bytes; a count beyond the remaining bytes is a fault.
    std::string_view take(std::uint64_t count) {
        if (count > remaining()) throw StreamFault("length runs past the end of the message");
        std::string_view bytes(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(count));
        pos_ += count;
        return bytes;
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    bool atEnd() const { return pos_ == end_; }

private:
    std::uint64_t readLongUint(unsigned char countByte);

    const unsigned char* pos_;
    const unsigned char* end_;
};

}  // namespace skinprofit::vstream
