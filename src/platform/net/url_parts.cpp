/*
 * Splits URLs into normalised parts with libcurl's URL parser and classifies host names. parseUrl
 * loads the text into one handle, reads the parts through urlPart and then strips that same handle
 * to make the referer, so the order of its steps matters. isIpAddress and isLoopbackHost work on
 * host text alone and need no parsed URL.
 */
#include "platform/net/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "platform/net/net_headers.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

// Lets UrlHandle release the libcurl handle on every return path of parseUrl.
struct UrlHandleFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// A part that is missing or cannot be read gives an empty string, so callers cannot tell the two
// apart. libcurl allocates the text, hence the copy and curl_free, which accepts null.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) out = text;
    curl_free(text);
    return out;
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
    auto invalid = [&] { return Error{"invalid URL \"" + std::string(text) + "\""}; };
    UrlHandle handle(curl_url());
    if (!handle) return Error{"cannot parse URLs: out of memory"};
    std::string copy(text);  // libcurl wants a terminated string; an inner NUL makes it invalid
    if (copy.find('\0') != std::string::npos) return invalid();
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return invalid();
    Url url;
    url.scheme = ascii::lower(urlPart(handle.get(), CURLUPART_SCHEME));
    url.host = ascii::lower(urlPart(handle.get(), CURLUPART_HOST));
    // libcurl returns an IPv6 host in brackets; "[::1]" is stored as "::1".
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']')
        url.host = url.host.substr(1, url.host.size() - 2);
    if (url.host.empty()) return invalid();
    // The flag fills in the scheme's default port when the URL names none, for example "443" for
    // https.
    url.port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    url.path = urlPart(handle.get(), CURLUPART_PATH);
    if (url.path.empty()) url.path = "/";
    // Has to be read before the removals below: text keeps user, password and fragment, while
    // referer is taken from the same handle without them.
    url.text = urlPart(handle.get(), CURLUPART_URL);
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    url.referer = urlPart(handle.get(), CURLUPART_URL);
    return url;
}

bool isIpAddress(std::string_view host) {
    // Host names never hold a colon, so any colon means an IPv6 literal.
    if (host.find(':') != std::string_view::npos) return true;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        // At most three digits are read, so value stays below 1000 and cannot overflow. In
        // "1234.1.1.1" the fourth digit then stands where a dot is required, and the host is
        // refused.
        while (i < host.size() && ascii::isDigit(host[i]) && i - start < 3) {
            value = value * 10 + (host[i] - '0');
            ++i;
        }
        if (i == start || value > 255) return false;
        ++parts;
        // The text may end only after a number, and only the fourth: "1.2.3" ends too early, and
        // "1.2.3.4." fails on its last dot.
        if (i == host.size()) return parts == 4;
        if (host[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool isLoopbackHost(std::string_view hostText) {
    std::string host = ascii::lowerTrimmed(hostText);
    // A fully qualified name may end in a dot, so "localhost." counts as "localhost".
    if (!host.empty() && host.back() == '.') host.pop_back();
    constexpr std::string_view suffix = ".localhost";
    if (host == "localhost" || (host.size() > suffix.size() && host.ends_with(suffix))) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char address[16] = {};
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return address[0] == 127;
    if (inet_pton(AF_INET6, host.c_str(), address) != 1) return false;
    static constexpr unsigned char kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(std::begin(address), std::end(address), std::begin(kIpv6Loopback));
}

}  // namespace skinprofit
