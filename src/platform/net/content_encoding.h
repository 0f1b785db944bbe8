// Unpacking of a response body by its Content-Encoding, refusing a damaged or cut-off stream (a
// compressed body that stops early must not pass for a shorter but complete one) and a body that
// unpacks to more than a limit.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

// The most bytes a reply may have, as received and as unpacked (256 MiB). A larger one is no reply:
// nothing the program asks for comes near it, and a few hundred KB of gzip can unpack to gigabytes.
inline constexpr std::size_t kMaxReplyBytes = 268435456;

// "the reply is larger than <limit> bytes": the error of a reply that passes `limit`.
std::string replyTooLargeError(std::size_t limit);

// Unpacks a body piece by piece while it arrives, sent with the Content-Encoding `encoding`: "gzip"
// (also "x-gzip", and several members one after another), "deflate" (with or without the zlib
// wrapper), "identity" or none; a list of encodings is undone from the last to the first (at most
// five that pack). An empty body stays empty. Once the unpacked bytes pass `limit`, write() fails at
// once, so that the transfer can end there, before the rest is received or unpacked.
class ContentDecoder {
public:
    explicit ContentDecoder(std::string_view encoding, std::size_t limit = kMaxReplyBytes);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Unpacks the next piece of the body. The first error (the limit passed, a damaged stream,
    // another encoding) is final: later calls return it again.
    Status write(std::string_view piece);
    // The whole unpacked body, or the error: also when the stream ended early. Call once.
    Result<std::string> finish();
    // Whether the error is the unpacked body passing the limit (rather than a damaged stream or
    // an encoding that cannot be undone).
    bool passedLimit() const { return passedLimit_; }

    class Stage;

private:
    Status feed(std::size_t stage, std::string_view bytes);
    Status tooLarge();  // the limit's error, noted as such

    std::size_t limit_;
    std::vector<std::unique_ptr<Stage>> stages_;  // in the order they are undone
    std::optional<std::string> refusal_;          // why the encoding cannot be undone, if it cannot
    std::string body_;
    std::optional<std::string> error_;  // the first failure
    bool passedLimit_ = false;
};

// The whole of `body` through a ContentDecoder.
Result<std::string> decodeContentEncoding(std::string_view encoding, std::string_view body,
                                          std::size_t limit = kMaxReplyBytes);

}  // namespace skinprofit
