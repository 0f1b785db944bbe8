/*
 * Undoes the content encodings of a body held in memory, using zlib. decodeContentEncoding splits
 * the header value into names and passes them in reverse to decodeOne, which picks the zlib window
 * mode, and inflateAll runs the stream to its end. Each layer's output replaces the body and is
 * the input of the next, and the first failure stops the chain.
 */
#include "platform/content_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace skinprofit {

namespace {

// zlib reads the wrapper format from the window argument: 16 added means gzip, the plain value a
// zlib header, a negative value a raw stream with no header or checksum.
constexpr int kGzipWindow = 16 + MAX_WBITS;
constexpr int kZlibWindow = MAX_WBITS;
constexpr int kRawWindow = -MAX_WBITS;

std::string lowerTrimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Lowers A to Z by hand, so the result does not depend on the locale.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool startsGzipMember(std::string_view rest) {
    return rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1f &&
           static_cast<unsigned char>(rest[1]) == 0x8b;
}

// Inflates all of `in`; for gzip, members that follow the first are unpacked too and other bytes
// after the end are ignored.
bool inflateAll(std::string_view in, int window, std::string& out, std::string& error) {
    // Zeroed fields make zlib use its default allocator and start with no input, so the loop below
    // feeds the first chunk.
    z_stream z{};
    if (inflateInit2(&z, window) != Z_OK) {
        error = "cannot unpack the body";
        return false;
    }
    std::vector<unsigned char> buffer(64 * 1024);
    std::size_t fed = 0;  // bytes of `in` handed to zlib so far
    int status = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            // avail_in is narrower than size_t on 64-bit systems, so input goes in by pieces of at
            // most 1 GiB, a new one only once zlib has used up the last.
            std::size_t chunk = std::min<std::size_t>(in.size() - fed, 1U << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            z.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        if (status == Z_STREAM_END) {
            // fed counts bytes handed over, avail_in those not yet used: with 100 fed and 30 left,
            // the member ended at byte 70 and rest starts there.
            std::string_view rest = in.substr(fed - z.avail_in);
            // inflateReset keeps the input position, so the next member continues in the same loop
            // and appends to the same output.
            if (window == kGzipWindow && startsGzipMember(rest) && inflateReset(&z) == Z_OK) continue;
            break;
        }
        if (status != Z_OK) break;  // Z_BUF_ERROR: the input ran out before the stream's end
    }
    if (status == Z_STREAM_END) {
        inflateEnd(&z);
        return true;
    }
    // zlib may leave msg null, and a std::string must not be built from a null pointer.
    error = status == Z_BUF_ERROR
                ? std::string("compressed body cut off before its end")
                : std::string("damaged compressed body: ") + (z.msg != nullptr ? z.msg : "");
    inflateEnd(&z);
    return false;
}

bool decodeOne(const std::string& encoding, std::string& body, std::string& error) {
    if (encoding.empty() || encoding == "identity") return true;
    int window = 0;
    if (encoding == "gzip" || encoding == "x-gzip") {
        window = kGzipWindow;
    } else if (encoding == "deflate") {
        // The zlib wrapper is what the name means, but raw deflate streams are common too.
        bool wrapped =
            body.size() >= 2 && (static_cast<unsigned char>(body[0]) & 0x0f) == 8 &&
            ((static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1])) % 31 == 0;
        // A zlib header has 8 in the low four bits of its first byte, and its two bytes as a
        // big-endian number divide by 31: 0x78 0x9C is 30876, or 31 * 996.
        window = wrapped ? kZlibWindow : kRawWindow;
    } else {
        error = "unsupported content encoding \"" + encoding + "\"";
        return false;
    }
    std::string out;
    // Unpacks into a separate string, so a failure leaves this layer's input in body; layers
    // undone before it stay undone.
    if (!inflateAll(body, window, out, error)) return false;
    body = std::move(out);
    return true;
}

}  // namespace

bool decodeContentEncoding(std::string_view encoding, std::string& body, std::string& error) {
    // Returns before the encoding is looked at, so an empty body succeeds even under an
    // unsupported name.
    if (body.empty()) return true;
    std::vector<std::string> list;
    for (std::size_t from = 0;;) {
        std::size_t comma = encoding.find(',', from);
        // An empty element, as after the comma in "gzip,", becomes an empty name, which decodeOne
        // passes over.
        list.push_back(
            lowerTrimmed(encoding.substr(from, comma == std::string_view::npos ? comma : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Encodings are listed in the order they were applied: for "deflate, gzip" the gzip layer is
    // outermost and comes off first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!decodeOne(*it, body, error)) return false;
    }
    return true;
}

}  // namespace skinprofit
