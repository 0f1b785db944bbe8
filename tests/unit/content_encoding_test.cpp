/*
 * Checks that packed reply bodies come out whole, and that cut, damaged or oversized ones end in
 * an error text. pack() and gzipBomb() build the bodies with zlib. decode() unpacks one in a
 * single call, while decodeInPieces() feeds it to a ContentDecoder write by write and then calls
 * finish(), after a failed write too. Both give back a struct with either a body or an error,
 * which the tests compare with exact expectations.
 */
#include "platform/net/content_encoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace skinprofit {
namespace {

// `text` packed with the given zlib window (16 + 15: gzip, 15: zlib wrapper, -15: raw deflate).
std::string pack(const std::string& text, int window) {
    // The zeroed stream leaves the allocator fields null, which makes zlib use its own allocation
    // functions.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case packed size, so a single deflate call with Z_FINISH can
    // reach Z_STREAM_END. With a smaller buffer it would stop early and the expectation below
    // would fail.
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case. Without this cut its unused zero bytes would follow
    // the stream as if they were part of the body.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string sample() {
    std::string text;
    // The ids jump about (0, 919, 838, ...) and none repeats within the 400 entries, so the text
    // does not pack down to almost nothing. The tests that cut a stream need one longer than 100
    // bytes.
    for (int i = 0; i < 400; ++i)
        text += "{\"id\": " + std::to_string(i * 7919 % 1000) + ", \"name\": \"箱子\"},";
    return text;
}

struct Decoded {
    bool ok;
    std::string body;
    std::string error;
};

Decoded decode(const std::string& encoding, const std::string& body, std::size_t limit = kMaxReplyBytes) {
    Result<std::string> out = decodeContentEncoding(encoding, body, limit);
    if (!out) return {false, "", out.error()};
    return {true, *out, ""};
}

// The same through a ContentDecoder that gets the body in pieces of `piece` bytes, as a transfer
// hands it on; `fedBeforeFailure` is how much of the body had gone in when a write failed.
struct Streamed : Decoded {
    // After a failure this counts the pieces accepted before the failing one. Without a failure it
    // is the first multiple of `piece` that reaches the body's size: 10 bytes in pieces of 3 give
    // 12.
    std::size_t fedBeforeFailure = 0;
};

Streamed decodeInPieces(const std::string& encoding, std::string_view body, std::size_t piece,
                        std::size_t limit = kMaxReplyBytes) {
    ContentDecoder decoder(encoding, limit);
    std::size_t fed = 0;
    // `piece` must not be zero, or the loop would not advance. substr shortens the last piece to
    // what is left, and an empty body goes to finish() without a single write.
    for (; fed < body.size(); fed += piece) {
        if (Status step = decoder.write(body.substr(fed, piece)); !step) {
            Result<std::string> again = decoder.finish();  // the failure is final
            return {{false, "", again ? "finish() passed after a failed write" : again.error()}, fed};
        }
    }
    Result<std::string> out = decoder.finish();
    if (!out) return {{false, "", out.error()}, fed};
    return {{true, *out, ""}, fed};
}

// A single gzip member of `mebibytes` MiB of zero bytes, made without packing them all: after a
// full flush deflate starts afresh, so every MiB packs to the same bytes (about 1 KB).
std::string gzipBomb(std::size_t mebibytes) {
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    // Negative window bits give raw deflate without header or trailer, so the repeated blocks can
    // be joined and wrapped by hand below.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    auto run = [&](std::string_view in, int flush) {
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        EXPECT_EQ(z.avail_in, 0u);
        // The size comes from avail_out because total_out keeps counting over the calls that share
        // this stream.
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // The full flush ends on a byte boundary and forgets the history, which is what lets these
    // bytes be repeated. The Z_FINISH run after it adds only the final block that closes the
    // stream.
    const std::string mebibyte = run(zeros, Z_FULL_FLUSH);
    const std::string last = run({}, Z_FINISH);
    deflateEnd(&z);

    uLong crcOfMebibyte =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    // crc32_combine works out the checksum of two joined parts from their checksums and the second
    // part's length, so the zeros need not be read again for each MiB.
    for (std::size_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, crcOfMebibyte, 1 << 20);
    // The gzip trailer stores its numbers with the low byte first: 0x01020304 becomes 04 03 02 01.
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // The explicit length is needed because the header holds zero bytes, at which a plain C string
    // would end.
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    for (std::size_t i = 0; i < mebibytes; ++i) out += mebibyte;
    return out + last + le32(static_cast<std::uint32_t>(crc)) +
           le32(static_cast<std::uint32_t>(mebibytes << 20));
}

TEST(ContentEncoding, UnpacksWholeStreams) {
    const std::string text = sample();
    const std::string gzip = pack(text, 16 + MAX_WBITS);
    struct Case {
        const char* encoding;
        std::string body;
        std::string expected;
    } cases[] = {
        {"gzip", gzip, text},
        {"x-gzip", gzip, text},
        {" GZip ", gzip, text},
        {"gzip", gzip + pack("second", 16 + MAX_WBITS), text + "second"},  // two members
        {"gzip", gzip + std::string("\0\0\0garbage", 10), text},           // bytes after the end
        {"deflate", pack(text, MAX_WBITS), text},
        {"deflate", pack(text, -MAX_WBITS), text},
        {"identity", "as sent", "as sent"},
        {"", "as sent", "as sent"},
        {"gzip, identity", gzip, text},
        {"gzip", "", ""},  // no body, nothing to unpack
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.encoding, c.body);
        EXPECT_TRUE(d.ok) << c.encoding << ": " << d.error;
        EXPECT_EQ(d.body, c.expected) << c.encoding;
        // A transfer hands the body on in pieces that split headers, members and trailers anywhere.
        for (std::size_t piece : {1, 2, 3, 7, 1000}) {
            Streamed s = decodeInPieces(c.encoding, c.body, piece);
            EXPECT_TRUE(s.ok) << c.encoding << " in pieces of " << piece << ": " << s.error;
            EXPECT_EQ(s.body, c.expected) << c.encoding << " in pieces of " << piece;
        }
    }
}

TEST(ContentEncoding, RefusesEveryCutOffGzipStream) {
    const std::string gzip = pack(sample(), 16 + MAX_WBITS);
    // Starts at 1 because an empty body is accepted as no body. The last cuts fall in the
    // eight-byte trailer, where the data is complete but its checksum and length are not.
    for (std::size_t length = 1; length < gzip.size(); ++length) {
        Decoded d = decode("gzip", gzip.substr(0, length));
        EXPECT_FALSE(d.ok) << "cut to " << length << " of " << gzip.size();
        EXPECT_FALSE(d.error.empty());
    }
    EXPECT_EQ(decode("gzip", gzip.substr(0, gzip.size() - 100)).error,
              "compressed body cut off before its end");
    EXPECT_FALSE(decode("deflate", pack(sample(), MAX_WBITS).substr(0, 50)).ok);
}

TEST(ContentEncoding, RefusesDamagedStreamsAndOtherEncodings) {
    std::string damaged = pack(sample(), 16 + MAX_WBITS);
    // The trailer's last four bytes are the length and the four before them the checksum, so the
    // sixth byte from the end belongs to the checksum.
    damaged[damaged.size() - 6] ^= 0x20;  // inside the checksum
    Decoded d = decode("gzip", damaged);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.rfind("damaged compressed body: ", 0), 0U) << d.error;
    EXPECT_FALSE(decode("gzip", "not gzip at all").ok);
    EXPECT_EQ(decode("br", "x").error, "unsupported content encoding \"br\"");
}

TEST(ContentEncoding, RefusesABodyThatPassesTheLimitReceivedOrUnpacked) {
    constexpr std::size_t kLimit = 64 * 1024;
    const std::string full(kLimit, 'a');
    const std::string over(kLimit + 1, 'a');
    const int gzip = 16 + MAX_WBITS;
    // The limit holds for the sum of the members: 65535 and 1 bytes pass, 65536 and 1 do not.
    // Encodings are listed in the order they were applied, so for "gzip, deflate" the deflate
    // layer is undone first and gives a small gzip stream, which then unpacks to 65537 bytes.
    struct Case {
        const char* label;
        const char* encoding;
        std::string body;
        bool passes;
    } cases[] = {
        {"gzip unpacking to the limit", "gzip", pack(full, gzip), true},
        {"gzip unpacking past it", "gzip", pack(over, gzip), false},
        {"two members up to the limit", "gzip", pack(full.substr(1), gzip) + pack("a", gzip), true},
        {"two members past it", "gzip", pack(full, gzip) + pack("a", gzip), false},
        {"deflate past it", "deflate", pack(over, MAX_WBITS), false},
        {"the inner of two packings past it", "gzip, deflate", pack(pack(over, gzip), MAX_WBITS), false},
        {"plain body of the limit", "", full, true},
        {"plain body past it", "identity", over, false},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1000}, c.body.size()}) {
            Streamed s = decodeInPieces(c.encoding, c.body, piece, kLimit);
            EXPECT_EQ(s.ok, c.passes) << c.label << " in pieces of " << piece << ": " << s.error;
            if (c.passes) {
                EXPECT_EQ(s.body, full) << c.label;
            } else {
                EXPECT_EQ(s.error, "the reply is larger than 65536 bytes") << c.label;
            }
        }
    }
}

TEST(ContentEncoding, GzipBombEndsAsSoonAsTheUnpackedBytesPassTheLimit) {
    // The fixture is one whole gzip member: read in full, it gives all its zeros.
    Decoded small = decode("gzip", gzipBomb(2));
    ASSERT_TRUE(small.ok) << small.error;
    EXPECT_EQ(small.body, std::string(2 << 20, '\0'));

    const std::string bomb = gzipBomb(300);  // about 300 KB that unpack to 300 MiB
    ASSERT_LT(bomb.size(), 400u * 1024);
    // Each MiB takes about 1 KB packed, so the limit of 1 MiB is passed while the second block is
    // read, within the first few pieces.
    Streamed s = decodeInPieces("gzip", bomb, 1024, 1 << 20);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, "the reply is larger than 1048576 bytes");
    // The write that passes the limit fails, a few KB in: the rest is neither received nor unpacked.
    EXPECT_LT(s.fedBeforeFailure, 4u * 1024) << "of " << bomb.size();
}

TEST(ContentEncoding, UndoesAtMostFivePackings) {
    // "identity" does not count towards the five: the first list has six names but only five
    // packings. The second body really is packed six times, so the number alone is what gets it
    // refused.
    std::string five = "innermost";
    for (int i = 0; i < 5; ++i) five = pack(five, 16 + MAX_WBITS);
    Decoded d = decode("gzip,gzip, gzip,identity,gzip,gzip", five);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.body, "innermost");
    EXPECT_EQ(decode("gzip,gzip,gzip,gzip,gzip,gzip", pack(five, 16 + MAX_WBITS)).error,
              "more than 5 content encodings");
}

}  // namespace
}  // namespace skinprofit
