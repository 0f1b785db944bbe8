// Brings textual HTTP replies that declare another character set into UTF-8, the program's only
// text encoding. Used by the HTTP client on every final response.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Whether a Content-Type names a textual reply (text/*, JSON, JavaScript, XML and their +json/+xml
// relatives).
bool isTextualContentType(std::string_view contentType);

// The character set a textual reply declares: the charset parameter of `contentType`, else a
// byte-order mark, else a meta element within the first 1024 bytes of `body`. Lower case; empty
// when nothing is declared.
std::string declaredCharset(std::string_view contentType, std::string_view body);

// Converts `body` to UTF-8 when the reply is textual and declares a character set other than
// UTF-8 that the system knows. Undecodable bytes become U+FFFD; a byte-order mark is dropped.
// Anything else (binary replies, UTF-8, no or unknown declaration) comes back unchanged.
std::string toUtf8Body(std::string_view contentType, std::string body);

}  // namespace skinprofit
