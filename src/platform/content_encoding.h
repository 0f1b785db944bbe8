// Unpacking of a response body by its Content-Encoding, refusing a damaged or cut-off stream (a
// compressed body that stops early must not pass for a shorter but complete one).
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Unpacks `body` sent with the Content-Encoding `encoding`: "gzip" (also "x-gzip", and several
// members one after another), "deflate" (with or without the zlib wrapper), "identity" or none; a
// list of encodings is undone from the last to the first. An empty body stays empty. Returns false
// with `error` set when the stream is damaged or ends early, or the encoding is another one.
bool decodeContentEncoding(std::string_view encoding, std::string& body, std::string& error);

}  // namespace skinprofit
