/*
 * Cuts a URL into scheme, host, port and path by searching for delimiters, and tells literal IP
 * addresses from host names. splitUrl narrows views on the input and copies a piece out once its
 * bounds are known, with scheme and host passing through asciiLower. No error is reported; a piece
 * that is missing stays empty. isIpAddress expects a host as splitUrl leaves it.
 */
#include "platform/url_parts.h"

namespace skinprofit {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    if (auto colon = rest.find("://"); colon != std::string_view::npos) {
        std::string_view scheme = rest.substr(0, colon);
        // Only a plain scheme name counts; "a/b://" is a path, not a scheme.
        if (scheme.find_first_of("/?#") == std::string_view::npos) {
            parts.scheme = asciiLower(scheme);
            rest.remove_prefix(colon + 3);
        }
    }
    // Without a delimiter this is npos, and substr then takes all the rest as the authority.
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    // The last @ ends the user info, so an earlier one inside it does not cut the host short.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            host = authority.substr(1);
        } else {
            host = authority.substr(1, close - 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after.front() == ':') parts.port = std::string(after.substr(1));
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = std::string(authority.substr(colon + 1));
    }
    parts.host = asciiLower(host);

    std::size_t pathEnd = tail.find_first_of("?#");
    parts.path = std::string(tail.substr(0, pathEnd));
    return parts;
}

bool isIpAddress(std::string_view host) {
    // Host names never hold a colon, so any colon means an IPv6 literal.
    if (host.find(':') != std::string_view::npos) return true;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3) {
            value = value * 10 + (host[i] - '0');
            ++i;
        }
        if (i == start || value > 255) return false;
        ++parts;
        if (i == host.size()) return parts == 4;
        if (host[i] != '.' || parts == 4) return false;
        ++i;
    }
}

}  // namespace skinprofit
