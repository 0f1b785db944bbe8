// Splitting an absolute URL into the pieces that cookie and proxy decisions need. No validation
// beyond what those decisions require; any text gives a defined result.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

struct UrlParts {
    std::string scheme;  // lower case; empty when the text has no "scheme://"
    std::string host;    // lower case, without port, user info or IPv6 brackets
    std::string port;    // as written; empty when absent
    std::string path;    // as written, without query and fragment; empty when absent
};

UrlParts splitUrl(std::string_view url);

// Whether `host` is an IPv4 address in dotted-decimal form or an IPv6 address (brackets removed).
bool isIpAddress(std::string_view host);

// ASCII lower case; other bytes unchanged.
std::string asciiLower(std::string_view text);

}  // namespace skinprofit
