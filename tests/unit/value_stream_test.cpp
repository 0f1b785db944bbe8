/*
 * Checks the byte form of value streams against bytes written out by hand. Numbers go through the
 * append functions and back through a ByteCursor, so a mistake made alike in both directions still
 * shows up against the hex. Broken input has to raise StreamFault. The writer tests then cover
 * type ids, which are shared by the whole process, and definitions, which each StreamWriter tracks
 * for itself.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/files/value_stream_bytes.h"
#include "platform/files/value_stream_writer.h"
#include "value_stream_builder.h"

namespace skinprofit::vstream {
namespace {

using skinprofit::testing::hexBytes;

TEST(ValueStreamBytes, IntegersAndFloatsHaveTheirExactBytesAndReadBack) {
    struct UintCase {
        std::uint64_t value;
        const char* hex;
    } uints[] = {{0, "00"},
                 {127, "7F"},
                 {128, "FF 80"},
                 {256, "FE 01 00"},
                 {std::numeric_limits<std::uint64_t>::max(), "F8 FF FF FF FF FF FF FF FF"}};
    for (const auto& c : uints) {
        std::string out;
        appendUint(out, c.value);
        EXPECT_EQ(out, hexBytes(c.hex)) << c.value;
        ByteCursor in(out);
        EXPECT_EQ(in.readUint(), c.value);
        EXPECT_TRUE(in.atEnd());
    }
    // Negative values take the odd codes: -66 becomes 2 * 66 - 1 = 131, hence FF 83. The minimum
    // value fills all eight bytes.
    struct IntCase {
        std::int64_t value;
        const char* hex;
    } ints[] = {{6, "0C"},
                {65, "FF 82"},
                {-65, "FF 81"},
                {66, "FF 84"},
                {-66, "FF 83"},
                {67, "FF 86"},
                {-67, "FF 85"},
                {0, "00"},
                {std::numeric_limits<std::int64_t>::min(), "F8 FF FF FF FF FF FF FF FF"}};
    for (const auto& c : ints) {
        std::string out;
        appendInt(out, c.value);
        EXPECT_EQ(out, hexBytes(c.hex)) << c.value;
        ByteCursor in(out);
        EXPECT_EQ(in.readInt(), c.value);
    }
    // 14.19 has no zero bytes to drop and needs all eight. For -0.0 only the sign bit is set,
    // which lands in the lowest byte after the reversal and gives 128, hence FF 80.
    struct FloatCase {
        double value;
        const char* hex;
    } floats[] = {{12.5, "FE 29 40"},
                  {1.0, "FE F0 3F"},
                  {100.0, "FE 59 40"},
                  {14.19, "F8 E1 7A 14 AE 47 61 2C 40"},
                  {-0.0, "FF 80"}};
    for (const auto& c : floats) {
        std::string out;
        appendFloat(out, c.value);
        EXPECT_EQ(out, hexBytes(c.hex)) << c.value;
        ByteCursor in(out);
        double back = in.readFloat();
        EXPECT_EQ(back, c.value);
        // -0.0 == 0.0 holds, so the comparison above would miss a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
    // A price read as NaN or an infinity is stored too: its bytes in the same order, read back bit for bit.
    struct NonFiniteCase {
        std::uint64_t bits;
        const char* hex;
    } nonFinite[] = {{0x7FF8000000000000, "FE F8 7F"},   // NaN
                     {0x7FF0000000000000, "FE F0 7F"},   // +inf
                     {0xFFF0000000000000, "FE F0 FF"}};  // -inf
    for (const auto& c : nonFinite) {
        std::string out;
        appendFloat(out, std::bit_cast<double>(c.bits));
        EXPECT_EQ(out, hexBytes(c.hex)) << c.hex;
        ByteCursor in(out);
        // NaN never equals itself, so the bits are compared instead of the doubles.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(in.readFloat()), c.bits) << c.hex;
        EXPECT_TRUE(in.atEnd());
    }
}

TEST(ValueStreamBytes, MalformedIntegersAndTextsAreFaults) {
    // In order: nothing at all, a count byte claiming 128 bytes, one claiming nine where eight is
    // the limit, a two-byte integer with one byte, a text of length 3 with two bytes, and a count
    // byte with nothing after it.
    for (const char* hex : {"", "80", "F7 01 02 03 04 05 06 07 08 09", "FE 01", "03 61 62", "FF"}) {
        std::string bytes = hexBytes(hex);
        ByteCursor in(bytes);
        EXPECT_THROW(in.readText(), StreamFault) << hex;
    }
}

TEST(ValueStreamWriter, TypeIdsCountFrom65AndStayFixedInAProcess) {
    // The ids depend on what was registered before, so the counter is reset here for a known start
    // and again at the end for later tests.
    resetTypeIds();
    EXPECT_EQ(mapTypeId(kText, kText), 65);  // a process that writes only the page map
    EXPECT_EQ(recordTypeId("Asset"), 66);
    EXPECT_EQ(mapTypeId(kText, 66), 67);
    EXPECT_EQ(mapTypeId(kText, kText), 65);
    EXPECT_EQ(recordTypeId("Asset"), 66);
    resetTypeIds();
}

TEST(ValueStreamWriter, DefinesEachTypeOncePerFileAndPrefixesTheBodyLength) {
    StreamWriter writer;
    EXPECT_EQ(writer.mapDefinition(67, kText, kText),
              hexBytes("0E FF 85 04 01 02 FF 86 00 01 0C 01 0C 00 00"));
    EXPECT_EQ(writer.mapDefinition(67, kText, kText), "");
    // A new writer has defined nothing yet and emits the definition again: one length byte plus 14
    // bytes of body.
    EXPECT_EQ(StreamWriter().mapDefinition(67, kText, kText).size(), 15u);

    MessageBuffer message;
    // The text takes three bytes for its length (FE 03 E8) and 1000 for itself, so the body is
    // 1003 bytes long, which is 03 EB.
    message.putText(std::string(1000, 'x'));
    EXPECT_EQ(message.finish()->substr(0, 5), hexBytes("FE 03 EB FE 03"));
}

}  // namespace
}  // namespace skinprofit::vstream
