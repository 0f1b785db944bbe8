/*
 * Builds the headers for each request of a redirect chain and decides whether a reply leads to
 * another request. requestHeaders checks and renames the caller's headers, firstRequest then sets
 * Cookie and Referer apart, and hopHeaders makes every hop's list afresh from that record. nextHop
 * turns a reply into the next URL, a final answer or an error. Nothing is remembered between
 * calls, so the caller carries the FirstRequest, the previous URL and the redirect count from hop
 * to hop.
 */
#include "platform/net/redirect_policy.h"

#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

using ascii::equalsIgnoringCase;

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~': return true;
        default: return false;
    }
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The pointer leads into the list itself and is invalid once the list is changed or destroyed.
const std::string* findHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& entry : headers) {
        if (equalsIgnoringCase(entry.first, name)) return &entry.second;
    }
    return nullptr;
}

void removeHeader(HeaderList& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

void setHeader(HeaderList& headers, std::string name, std::string value) {
    for (auto& entry : headers) {
        // The comparison is exact, unlike in findHeader and removeHeader, so names should be
        // canonical already: setting "cookie" beside "Cookie" would add a second header.
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

bool validHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

bool validHeaderValue(std::string_view value) {
    // The bytes are read as unsigned so that those from 0x80 up, such as UTF-8 text, pass; as
    // negative chars they would fall below 0x20. An empty value passes too.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::string canonicalHeaderName(std::string_view name) {
    std::string out(name);
    // All bytes are checked before any is changed, so a refused name keeps its original spelling
    // throughout.
    for (unsigned char c : out) {
        if (!isTokenChar(c)) return out;
    }
    bool upper = true;
    for (char& c : out) {
        c = upper ? ascii::toUpper(c) : ascii::toLower(c);
        // Set after every byte, not only after letters: in "x-1a" the digit uses up the upper-case
        // place, giving "X-1a".
        upper = c == '-';
    }
    return out;
}

Result<HeaderList, TransferError> requestHeaders(const HeaderMap& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        if (!validHeaderName(name))
            return TransferError{TransferErrorKind::Other, "invalid header field name \"" + name + "\""};
        std::string canonical = canonicalHeaderName(name);
        if (!validHeaderValue(value))
            return TransferError{TransferErrorKind::Other,
                                 "invalid header field value for \"" + canonical + "\""};
        // The map sorts upper case before lower case, so with "ACCEPT" = "a" and "accept" = "b"
        // the second call overwrites the first and one "Accept" with "b" remains.
        setHeader(list, std::move(canonical), value);
    }
    return list;
}

bool sameOrSubdomain(std::string_view host, std::string_view base) {
    if (equalsIgnoringCase(host, base)) return true;
    // For "a.b.example" (11) under "b.example" (9) the byte at index 1 must be a dot. The size
    // test comes first because it keeps that index from wrapping below zero, and it demands at
    // least one character before the dot.
    return host.size() > base.size() + 1 && host[host.size() - base.size() - 1] == '.' &&
           equalsIgnoringCase(host.substr(host.size() - base.size()), base);
}

FirstRequest firstRequest(const Url& url, HeaderList headers) {
    FirstRequest first;
    first.host = url.host;
    // The values are copied before the removals, which would invalidate the pointers from
    // findHeader. If a name occurs more than once, the first value is kept and all its entries go.
    if (const std::string* cookie = findHeader(headers, "Cookie")) first.cookie = *cookie;
    if (const std::string* referer = findHeader(headers, "Referer")) first.referer = *referer;
    removeHeader(headers, "Cookie");
    removeHeader(headers, "Referer");
    first.headers = std::move(headers);
    return first;
}

std::optional<std::string> hopReferer(const FirstRequest& first, const Url* from, const Url& to) {
    if (from == nullptr || (from->scheme == "https" && to.scheme == "http")) return first.referer;
    return from->referer;
}

HeaderList hopHeaders(const FirstRequest& first, const Url* from, const Url& to,
                      std::string_view storeCookie) {
    HeaderList headers = first.headers;
    // The target is compared with the first host of the chain, not with the host that sent the
    // redirect.
    const bool sameSite = sameOrSubdomain(to.host, first.host);
    if (!sameSite) {
        removeHeader(headers, "Authorization");
        removeHeader(headers, "Www-Authenticate");
    }
    if (std::optional<std::string> referer = hopReferer(first, from, to))
        setHeader(headers, "Referer", std::move(*referer));
    std::string cookie(storeCookie);
    // With "a=1" from the caller and "b=2" from the store the header is "a=1; b=2"; outside the
    // first host's domain it is only "b=2".
    if (sameSite && !first.cookie.empty())
        cookie = cookie.empty() ? first.cookie : first.cookie + "; " + cookie;
    if (!cookie.empty()) setHeader(headers, "Cookie", std::move(cookie));
    return headers;
}

bool isRedirect(long status, std::string_view location) {
    return isRedirectStatus(status) && !location.empty();
}

Result<std::optional<Url>, TransferError> nextHop(long status, std::string_view location, int redirects) {
    if (!isRedirect(status, location)) return std::optional<Url>();
    // redirects counts those already followed: at 9 the tenth is still allowed, at 10 the next one
    // fails, before its target is even parsed.
    if (redirects >= kMaxRedirects) {
        return TransferError{TransferErrorKind::TooManyRedirects,
                             "stopped after " + std::to_string(kMaxRedirects) + " redirects"};
    }
    // The location has to be an absolute URL, since parseUrl refuses a text without a scheme.
    Result<Url> next = parseUrl(location);
    if (!next) return TransferError{TransferErrorKind::Other, next.error()};
    return std::optional<Url>(std::move(*next));
}

}  // namespace skinprofit
