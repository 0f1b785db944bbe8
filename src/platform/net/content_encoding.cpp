#include "platform/net/content_encoding.h"

#include <zlib.h>

#include <algorithm>

#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

constexpr int kGzipWindow = 16 + MAX_WBITS;
constexpr int kZlibWindow = MAX_WBITS;
constexpr int kRawWindow = -MAX_WBITS;
// Each packing step keeps an inflate state and a buffer while the body arrives: a list of
// hundreds would hold memory the limit does not count.
constexpr std::size_t kMaxPackingSteps = 5;
constexpr std::size_t kOutputBuffer = 64 * 1024;

bool startsGzipMember(std::string_view rest) {
    return rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1f &&
           static_cast<unsigned char>(rest[1]) == 0x8b;
}

}  // namespace

std::string replyTooLargeError(std::size_t limit) {
    return "the reply is larger than " + std::to_string(limit) + " bytes";
}

// One packing encoding undone as its bytes arrive; what it unpacks goes on to the next stage.
class ContentDecoder::Stage {
public:
    Stage(bool gzip, std::size_t limit) : gzip_(gzip), limit_(limit) {}
    ~Stage() {
        if (open_) inflateEnd(&z_);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Status write(std::string_view in, ContentDecoder& decoder, std::size_t next) {
        while (!in.empty()) {
            if (phase_ == Phase::Ignoring) return {};
            if (phase_ == Phase::Inflating) {
                if (Status step = inflateFrom(in, decoder, next); !step) return step;
                continue;
            }
            // The first two bytes of a stream say how it is read.
            head_[headSize_++] = in.front();
            in.remove_prefix(1);
            if (headSize_ < 2) continue;
            if (Status step = startStream(decoder, next); !step) return step;
        }
        return {};
    }

    Status finish(ContentDecoder& decoder, std::size_t next) {
        if (phase_ == Phase::Start && headSize_ == 1) {  // a body of one byte
            if (Status step = startStream(decoder, next); !step) return step;
        }
        // The input ran out before the stream's end.
        if (phase_ == Phase::Inflating) return Error{"compressed body cut off before its end"};
        return {};
    }

private:
    // Start: nothing read yet. AfterEnd: a gzip member has ended and another may follow (other
    // bytes after the end are ignored).
    enum class Phase { Start, Inflating, AfterEnd, Ignoring };

    Status startStream(ContentDecoder& decoder, std::size_t next) {
        std::string_view head(head_, headSize_);
        headSize_ = 0;
        if (phase_ == Phase::AfterEnd) {
            if (!startsGzipMember(head) || inflateReset(&z_) != Z_OK) {
                phase_ = Phase::Ignoring;
                return {};
            }
        } else {
            int window = kGzipWindow;
            if (!gzip_) {
                // The zlib wrapper is what the name means, but raw deflate streams are common too.
                auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
                bool wrapped =
                    head.size() == 2 && (byte(0) & 0x0f) == 8 && ((byte(0) << 8) | byte(1)) % 31 == 0;
                window = wrapped ? kZlibWindow : kRawWindow;
            }
            if (inflateInit2(&z_, window) != Z_OK) return Error{"cannot unpack the body"};
            open_ = true;
            buffer_.resize(kOutputBuffer);
        }
        phase_ = Phase::Inflating;
        return inflateFrom(head, decoder, next);  // only a raw stream can end this early; nothing follows it
    }

    // Unpacks from the front of `in` and takes off what zlib used: all of it, or up to the end of
    // the stream.
    Status inflateFrom(std::string_view& in, ContentDecoder& decoder, std::size_t next) {
        std::size_t chunk = std::min<std::size_t>(in.size(), 1U << 30);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(chunk);
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            int status = inflate(&z_, Z_NO_FLUSH);
            std::size_t made = buffer_.size() - z_.avail_out;
            if (made > 0) {
                if (made > limit_ - produced_) return decoder.tooLarge();
                produced_ += made;
                if (Status step = decoder.feed(next, std::string_view(buffer_.data(), made)); !step)
                    return step;
            }
            if (status == Z_STREAM_END) {
                phase_ = gzip_ ? Phase::AfterEnd : Phase::Ignoring;
                break;
            }
            // Z_BUF_ERROR: no progress without more input.
            bool waiting = status == Z_BUF_ERROR && z_.avail_in == 0;
            if (status != Z_OK && !waiting) {
                return Error{std::string("damaged compressed body: ") + (z_.msg != nullptr ? z_.msg : "")};
            }
            if (waiting || (z_.avail_in == 0 && z_.avail_out != 0)) break;
        }
        in.remove_prefix(chunk - z_.avail_in);
        return {};
    }

    bool gzip_;  // else deflate
    std::size_t limit_;
    z_stream z_{};
    bool open_ = false;
    Phase phase_ = Phase::Start;
    char head_[2] = {};
    std::size_t headSize_ = 0;
    std::size_t produced_ = 0;  // unpacked by this stage so far
    std::string buffer_;
};

ContentDecoder::ContentDecoder(std::string_view encoding, std::size_t limit) : limit_(limit) {
    std::vector<std::string> list;
    for (std::size_t from = 0;;) {
        std::size_t comma = encoding.find(',', from);
        list.push_back(ascii::lowerTrimmed(
            encoding.substr(from, comma == std::string_view::npos ? comma : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    for (auto it = list.rbegin(); it != list.rend() && !refusal_; ++it) {
        if (it->empty() || *it == "identity") continue;
        if (*it == "gzip" || *it == "x-gzip" || *it == "deflate") {
            if (stages_.size() == kMaxPackingSteps) {
                refusal_ = "more than " + std::to_string(kMaxPackingSteps) + " content encodings";
            } else {
                stages_.push_back(std::make_unique<Stage>(*it != "deflate", limit));
            }
        } else {
            refusal_ = "unsupported content encoding \"" + *it + "\"";
        }
    }
}

ContentDecoder::~ContentDecoder() = default;

Status ContentDecoder::feed(std::size_t stage, std::string_view bytes) {
    if (stage < stages_.size()) return stages_[stage]->write(bytes, *this, stage + 1);
    if (bytes.size() > limit_ - body_.size()) return tooLarge();
    body_.append(bytes);
    return {};
}

Status ContentDecoder::tooLarge() {
    passedLimit_ = true;  // nothing is unpacked after a failure, so this is the first
    return Error{replyTooLargeError(limit_)};
}

Status ContentDecoder::write(std::string_view piece) {
    if (!error_ && !piece.empty()) {
        Status step = refusal_ ? Status(Error{*refusal_}) : feed(0, piece);
        if (!step) error_ = step.error();
    }
    if (error_) return Error{*error_};
    return {};
}

Result<std::string> ContentDecoder::finish() {
    for (std::size_t i = 0; !error_ && i < stages_.size(); ++i) {
        if (Status step = stages_[i]->finish(*this, i + 1); !step) error_ = step.error();
    }
    if (error_) return Error{*error_};
    return std::move(body_);
}

Result<std::string> decodeContentEncoding(std::string_view encoding, std::string_view body,
                                          std::size_t limit) {
    ContentDecoder decoder(encoding, limit);
    if (Status step = decoder.write(body); !step) return Error{step.error()};
    return decoder.finish();
}

}  // namespace skinprofit
