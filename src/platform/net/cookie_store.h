// A cookie store with the storing and sending rules of RFC 6265 (sections 5.3 and 5.4), without a
// public-suffix list. No network code: the HTTP client asks it for the Cookie header of each request
// and hands it the Set-Cookie lines of each response.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/url_parts.h"

namespace skinprofit {

// A cookie as a browser export or a Set-Cookie line gives it.
struct Cookie {
    std::string name;
    std::string value;
    std::string path;
    std::string domain;
    std::optional<std::time_t> expires;  // absolute expiry; none: lasts for the run
    std::optional<long long> maxAge;     // Max-Age seconds when given (<= 0: delete now)
    bool secure = false;
    bool httpOnly = false;
};

// What goes with a request.
struct CookieHeader {
    std::string value;  // empty when no cookie goes with the request
    // "cookie: invalid bytes dropped from the value of cookie a, b" when values lost bytes.
    std::optional<std::string> warning;
};

class CookieStore {
public:
    // Stores `cookies` as set by a response from `url` (an absolute URL), in list order, by the
    // storing rules; refused cookies are dropped silently, all of them when `url` is not a URL.
    void setCookies(std::string_view url, const std::vector<Cookie>& cookies, std::time_t now);
    void setCookies(const Url& url, const std::vector<Cookie>& cookies, std::time_t now);

    // The cookies to send with a request to `url`, in sending order (longer path first, then
    // storage order); lapsed cookies are left out.
    std::vector<Cookie> cookiesFor(std::string_view url, std::time_t now) const;

    // The Cookie header for a request to `url`. Bytes that may not appear in a value are dropped,
    // and the header then carries a warning that names those cookies (never their values).
    CookieHeader cookieHeader(std::string_view url, std::time_t now) const;
    CookieHeader cookieHeader(const Url& url, std::time_t now) const;

    // Learns the Set-Cookie lines of a response to `url`.
    void learnFromResponse(const Url& url, const std::vector<std::string>& setCookieLines, std::time_t now);
    void learnFromResponse(std::string_view url, const std::vector<std::string>& setCookieLines,
                           std::time_t now);

    // Parses one Set-Cookie line; nullopt when it holds no valid name=value.
    static std::optional<Cookie> parseSetCookie(std::string_view line);

    // Number of cookies held, lapsed ones included until the next store operation drops them.
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Cookie cookie;  // path and domain in stored form; expires absolute, maxAge unset
        bool hostOnly = false;
        std::string fileKey;              // last two labels of the host it was stored for
        unsigned long long sequence = 0;  // storage order
    };
    std::vector<const Entry*> matching(const Url& url, std::time_t now) const;

    std::vector<Entry> entries_;
    unsigned long long nextSequence_ = 0;
};

}  // namespace skinprofit
