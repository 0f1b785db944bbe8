#include "platform/content_encoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace skinprofit {
namespace {

// `text` packed with the given zlib window (16 + 15: gzip, 15: zlib wrapper, -15: raw deflate).
std::string pack(const std::string& text, int window) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string sample() {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "{\"id\": " + std::to_string(i * 7919 % 1000) + ", \"name\": \"箱子\"},";
    return text;
}

struct Decoded {
    bool ok;
    std::string body;
    std::string error;
};

Decoded decode(const std::string& encoding, std::string body) {
    std::string error;
    bool ok = decodeContentEncoding(encoding, body, error);
    return {ok, body, error};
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
    }
}

TEST(ContentEncoding, RefusesEveryCutOffGzipStream) {
    const std::string gzip = pack(sample(), 16 + MAX_WBITS);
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
    damaged[damaged.size() - 6] ^= 0x20;  // inside the checksum
    Decoded d = decode("gzip", damaged);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.rfind("damaged compressed body: ", 0), 0U) << d.error;
    EXPECT_FALSE(decode("gzip", "not gzip at all").ok);
    EXPECT_EQ(decode("br", "x").error, "unsupported content encoding \"br\"");
}

}  // namespace
}  // namespace skinprofit
