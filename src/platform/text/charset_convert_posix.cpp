/*
 * Converts text to UTF-8 by running iconv over a copy of the input, collecting the output one
 * buffer at a time until the input is used up and a call adds nothing more.
 */
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/text/charset_convert.h"

namespace skinprofit {

namespace {

struct IconvClose {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

Result<std::string> convertToUtf8(const std::string& charset, std::string_view input) {
    iconv_t opened = iconv_open("UTF-8", charset.c_str());
    // iconv_open reports failure as -1, not null, so this test comes before the owner takes the
    // handle.
    if (opened == reinterpret_cast<iconv_t>(-1)) return Error{"unknown character set " + charset};
    std::unique_ptr<void, IconvClose> owner(opened);
    iconv_t cd = opened;
    std::string output;
    output.reserve(input.size() + input.size() / 2);
    std::string in(input);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[8192];
    while (true) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // With no input left, this form makes iconv write out anything it still holds.
        std::size_t result = inLeft > 0 ? iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft)
                                        : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        output.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            if (inLeft == 0 && outPtr == buffer) break;
            continue;
        }
        // The buffer is full. iconv has already moved inPtr past what it converted, so the next
        // round goes on from there.
        if (errno == E2BIG) continue;
        if (inLeft == 0) break;
        // An undecodable or truncated sequence: one replacement character, then go on after it.
        output += "\xEF\xBF\xBD";
        ++inPtr;
        --inLeft;
        // Puts the converter back in its initial state, so that decoding starts afresh after the
        // one skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return output;
}

}  // namespace skinprofit
