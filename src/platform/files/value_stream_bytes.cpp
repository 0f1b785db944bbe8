/*
 * Appends integers, floats and texts to a string and reads the numbers back from a byte range.
 * Everything rests on one unsigned form: signed integers and floats are mapped to it first, and a
 * text starts with its length in it.
 */
#include "platform/files/value_stream_bytes.h"

#include <bit>

namespace skinprofit::vstream {

void appendUint(std::string& out, std::uint64_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
        return;
    }
    // One count byte and up to eight value bytes, highest first: 300 is 0x012C and becomes FE 01
    // 2C.
    char bytes[9];
    int count = 0;
    for (std::uint64_t rest = value; rest != 0; rest >>= 8) ++count;
    // The count byte is the negated byte count: FF for one byte down to F8 for eight.
    bytes[0] = static_cast<char>(-count);
    for (int i = 0; i < count; ++i) bytes[count - i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, static_cast<std::size_t>(count) + 1);
}

void appendInt(std::string& out, std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    // The lowest bit carries the sign: 3 becomes 6 and -3 becomes 5.
    appendUint(out, value < 0 ? (~bits << 1) | 1 : bits << 1);
}

void appendFloat(std::string& out, double value) {
    // Byte-reversed so that floats with zero low mantissa bytes come out short.
    appendUint(out, __builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
}

void appendText(std::string& out, std::string_view text) {
    appendUint(out, text.size());
    out.append(text);
}

std::uint64_t ByteCursor::readLongUint(unsigned char countByte) {
    // FE gives 2; 80 to F7 would give 128 down to 9 and are refused.
    auto count = static_cast<unsigned>(256 - countByte);
    if (count > 8) throw StreamFault("integer count byte asks for more than 8 bytes");
    if (count > remaining()) throw StreamFault("unexpected end of data");
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = (value << 8) | *pos_++;
    return value;
}

std::int64_t ByteCursor::readInt() {
    std::uint64_t bits = readUint();
    std::uint64_t magnitude = bits >> 1;
    return static_cast<std::int64_t>((bits & 1) != 0 ? ~magnitude : magnitude);
}

double ByteCursor::readFloat() { return std::bit_cast<double>(__builtin_bswap64(readUint())); }

}  // namespace skinprofit::vstream
