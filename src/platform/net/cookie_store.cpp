/*
 * Keeps cookies in memory and decides which of them go with a request. A Set-Cookie line is first
 * only read by parseSetCookie; setCookies then applies the storing rules, fills in path and
 * domain, and settles the expiry before the entry joins entries_. Both cookiesFor and cookieHeader
 * select through matching, so they agree on choice and order. The caller passes the current time
 * into each call. Reading skips lapsed entries but leaves them in place; the next setCookies
 * removes them.
 */
#include "platform/net/cookie_store.h"

#include <algorithm>
#include <limits>

#include "platform/net/cookie_date.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

constexpr std::time_t kLatestTime = std::numeric_limits<std::time_t>::max();

using ascii::equalsIgnoringCase;
using ascii::trimBlanks;

// Cookies are filed under the last two labels of the host (no public-suffix list), so a request
// looks only at the cookies of its own site.
std::string fileKeyOf(const std::string& host) {
    if (isIpAddress(host)) return host;
    std::size_t last = host.rfind('.');
    // A dot at position 0 must end the search here, because last - 1 would wrap around to the
    // largest size.
    if (last == std::string::npos || last == 0) return host;
    std::size_t previous = host.rfind('.', last - 1);
    // "a.shop.example.com" gives "example.com"; a host with a single dot is its own key.
    return previous == std::string::npos ? host : host.substr(previous + 1);
}

// RFC 6265 5.1.4: the directory of the request path.
std::string defaultPath(std::string_view urlPath) {
    if (urlPath.empty() || urlPath.front() != '/') return "/";
    // "/shop/cart" gives "/shop", while "/shop" gives "/": the part after the last slash is
    // dropped, and the slash with it unless it is the root.
    std::size_t last = urlPath.rfind('/');
    if (last == 0) return "/";
    return std::string(urlPath.substr(0, last));
}

// The cookie path must not be empty, since its last character is read; setCookies sees to that by
// storing only paths that begin with a slash. "/foo" covers "/foo/bar" but not "/foobar". The
// index in the last line is in range: the request path begins with the cookie path and differs
// from it, so it is longer.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The dot before the suffix is required, so that "badexample.com" does not count as a host under
// "example.com". The strict size comparison keeps the index of that dot from going below zero.
bool hasDotSuffix(std::string_view host, std::string_view domain) {
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

// Where a cookie is stored: its domain, and whether only that host gets it back.
struct StoredDomain {
    std::string domain;
    bool hostOnly = false;
};

// The storing rules for the domain attribute; nullopt when the cookie is refused.
std::optional<StoredDomain> storedDomain(const std::string& host, std::string_view given) {
    // Without a domain attribute the cookie goes back to exactly this host and not to hosts under
    // it.
    if (given.empty()) return StoredDomain{host, true};
    // One leading dot carries no meaning, so ".example.com" and "example.com" are stored alike; a
    // second dot makes the domain invalid.
    if (given.front() == '.') given.remove_prefix(1);
    if (given.empty() || given.front() == '.') return std::nullopt;
    for (char c : given) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    }
    // Only the attribute is lowered here. The comparison with the host is byte by byte, so the
    // host has to arrive in lower case.
    std::string lowered = ascii::lower(given);
    if (lowered.back() == '.') return std::nullopt;
    // An address can only set a cookie for itself; the suffix rule is for names.
    bool matches = lowered == host || (!isIpAddress(host) && hasDotSuffix(host, lowered));
    if (!matches) return std::nullopt;
    return StoredDomain{std::move(lowered), false};
}

// A decimal number with saturation instead of overflow.
long long saturatingDecimal(std::string_view digits) {
    long long value = 0;
    for (char c : digits) {
        // Tested before multiplying, so the product never overflows. After 922337203685477580, a 7
        // still fits and gives the maximum itself, while an 8 saturates.
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) {
            return std::numeric_limits<long long>::max();
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Reads the line without judging it: whether the domain is acceptable and what an absent path
// means depend on the URL, which only setCookies knows. Unknown attributes are skipped, and when
// one is repeated, the last usable one counts.
std::optional<Cookie> CookieStore::parseSetCookie(std::string_view line) {
    std::size_t semicolon = line.find(';');
    std::string_view pair = line.substr(0, semicolon);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;

    Cookie cookie;
    cookie.name = std::string(trimBlanks(pair.substr(0, equals)));
    if (cookie.name.empty()) return std::nullopt;
    // Only the first equals sign separates, so "a=b=c" gives the name a and the value b=c.
    std::string_view value = trimBlanks(pair.substr(equals + 1));
    // The size check keeps a lone quote from being taken as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    cookie.value = std::string(value);

    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view{} : line.substr(semicolon + 1);
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        std::string_view attribute = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);

        std::size_t eq = attribute.find('=');
        std::string_view key = trimBlanks(attribute.substr(0, eq));
        std::string_view attributeValue =
            eq == std::string_view::npos ? std::string_view{} : trimBlanks(attribute.substr(eq + 1));

        if (equalsIgnoringCase(key, "expires")) {
            // An unreadable date leaves the field as it was, so without a Max-Age the cookie has
            // no expiry rather than being dropped.
            if (auto when = parseCookieDate(attributeValue)) cookie.expires = when;
        } else if (equalsIgnoringCase(key, "max-age")) {
            bool negative = !attributeValue.empty() && attributeValue.front() == '-';
            std::string_view digits = negative ? attributeValue.substr(1) : attributeValue;
            if (ascii::isDigits(digits)) {
                long long seconds = saturatingDecimal(digits);
                // Negating is free of overflow, because the saturated maximum has a negative
                // counterpart.
                cookie.maxAge = negative ? -seconds : seconds;
            }
        } else if (equalsIgnoringCase(key, "domain")) {
            if (!attributeValue.empty()) cookie.domain = std::string(attributeValue);
        } else if (equalsIgnoringCase(key, "path")) {
            // An empty value is stored too and so cancels an earlier path; setCookies then puts
            // the default path in its place.
            cookie.path = std::string(attributeValue);
        } else if (equalsIgnoringCase(key, "secure")) {
            cookie.secure = true;
        } else if (equalsIgnoringCase(key, "httponly")) {
            cookie.httpOnly = true;
        }
    }
    return cookie;
}

void CookieStore::setCookies(std::string_view url, const std::vector<Cookie>& cookies, std::time_t now) {
    if (Result<Url> parsed = parseUrl(url)) setCookies(*parsed, cookies, now);
}

void CookieStore::setCookies(const Url& parts, const std::vector<Cookie>& cookies, std::time_t now) {
    // Sweeps the whole store, not just this site, and is the one place where cookies that lapsed
    // by themselves are removed.
    std::erase_if(entries_, [now](const Entry& e) { return e.cookie.expires && *e.cookie.expires <= now; });

    const std::string fileKey = fileKeyOf(parts.host);

    for (const Cookie& given : cookies) {
        Entry entry;
        entry.cookie = given;
        entry.fileKey = fileKey;
        if (given.path.empty() || given.path.front() != '/') entry.cookie.path = defaultPath(parts.path);
        std::optional<StoredDomain> stored = storedDomain(parts.host, given.domain);
        // A refused domain drops this cookie alone; the rest of the list is still stored.
        if (!stored) continue;
        entry.cookie.domain = std::move(stored->domain);
        entry.hostOnly = stored->hostOnly;

        // Max-Age wins over Expires; both become one absolute expiry.
        entry.cookie.maxAge.reset();
        // The relative age has to be resolved now, while the time of the response is known. With
        // now at 1000, a Max-Age of 60 gives an expiry of 1060, whatever Expires said.
        if (given.maxAge) {
            long long delta = *given.maxAge;
            if (delta <= 0) {
                // The earliest possible time is never later than now, so the cookie counts as
                // lapsed below and deletes its stored namesake.
                entry.cookie.expires = std::numeric_limits<std::time_t>::min();
            } else {
                // Comparing with the time that is left, instead of adding first, keeps a saturated
                // Max-Age from overflowing; this relies on now not being negative.
                entry.cookie.expires =
                    delta > kLatestTime - now ? kLatestTime : now + static_cast<std::time_t>(delta);
            }
        }
        bool lapsed = entry.cookie.expires && *entry.cookie.expires <= now;

        // These four fields identify a cookie. hostOnly is not among them, so a cookie set with
        // Domain equal to the host replaces the host-only one of the same name and path.
        auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.fileKey == entry.fileKey && e.cookie.domain == entry.cookie.domain &&
                   e.cookie.path == entry.cookie.path && e.cookie.name == entry.cookie.name;
        });
        if (lapsed) {
            // An expiry in the past is how a site deletes a cookie.
            if (same != entries_.end()) entries_.erase(same);
            continue;
        }
        if (same != entries_.end()) {
            entry.sequence = same->sequence;  // keeps its place in the sending order
            *same = std::move(entry);
        } else {
            entry.sequence = nextSequence_++;
            entries_.push_back(std::move(entry));
        }
    }
}

// Parses all lines before storing, so one response makes one pass of setCookies in line order; a
// later line can replace or delete what an earlier one set. If no line parses, the store is left
// untouched, lapsed entries included.
void CookieStore::learnFromResponse(const Url& url, const std::vector<std::string>& setCookieLines,
                                    std::time_t now) {
    std::vector<Cookie> cookies;
    for (const std::string& line : setCookieLines) {
        if (auto cookie = parseSetCookie(line)) cookies.push_back(std::move(*cookie));
    }
    if (!cookies.empty()) setCookies(url, cookies, now);
}

void CookieStore::learnFromResponse(std::string_view url, const std::vector<std::string>& setCookieLines,
                                    std::time_t now) {
    if (Result<Url> parsed = parseUrl(url)) learnFromResponse(*parsed, setCookieLines, now);
}

// The pointers lead into entries_ and are valid only until the store next changes, so callers must
// use or copy the entries at once.
std::vector<const CookieStore::Entry*> CookieStore::matching(const Url& parts, std::time_t now) const {
    std::vector<const Entry*> found;
    const std::string fileKey = fileKeyOf(parts.host);
    const std::string& requestPath = parts.path;
    const bool https = parts.scheme == "https";
    const bool hostIsAddress = isIpAddress(parts.host);

    for (const Entry& e : entries_) {
        if (e.fileKey != fileKey) continue;
        // An expiry equal to now already counts as lapsed, as it does in setCookies.
        if (e.cookie.expires && *e.cookie.expires <= now) continue;
        if (e.cookie.secure && !https) continue;
        // The suffix rule applies only to cookies set with a domain and to hosts that are names;
        // otherwise the host must be equal.
        bool domainOk = e.cookie.domain == parts.host ||
                        (!e.hostOnly && !hostIsAddress && hasDotSuffix(parts.host, e.cookie.domain));
        if (!domainOk || !pathMatches(requestPath, e.cookie.path)) continue;
        found.push_back(&e);
    }
    // Replaced cookies keep their old sequence, so an update does not move a cookie among those
    // with paths of the same length.
    std::stable_sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        return a->sequence < b->sequence;
    });
    return found;
}

std::vector<Cookie> CookieStore::cookiesFor(std::string_view url, std::time_t now) const {
    std::vector<Cookie> cookies;
    Result<Url> parsed = parseUrl(url);
    if (!parsed) return cookies;
    // Copies the cookies, so the result outlives later changes to the store.
    for (const Entry* e : matching(*parsed, now)) cookies.push_back(e->cookie);
    return cookies;
}

CookieHeader CookieStore::cookieHeader(std::string_view url, std::time_t now) const {
    Result<Url> parsed = parseUrl(url);
    return parsed ? cookieHeader(*parsed, now) : CookieHeader{};
}

CookieHeader CookieStore::cookieHeader(const Url& url, std::time_t now) const {
    std::string header;
    std::string namesWithDroppedBytes;
    for (const Entry* e : matching(url, now)) {
        if (!header.empty()) header += "; ";
        // A line break in a name would end the header line and begin another, so it is replaced by
        // a dash.
        for (char c : e->cookie.name) header += (c == '\r' || c == '\n') ? '-' : c;
        header += '=';

        std::string value;
        bool dropped = false;
        for (char c : e->cookie.value) {
            auto byte = static_cast<unsigned char>(c);
            // Drops control bytes, bytes from 0x7F up, and the characters that would end or escape
            // the value. Space and comma are kept and handled by the quoting below.
            if (byte < 0x20 || byte > 0x7E || c == '"' || c == ';' || c == '\\') {
                dropped = true;
            } else {
                value += c;
            }
        }
        // Quotes inside the value are gone by now, so the added pair is unambiguous: a b is sent
        // as "a b".
        if (value.find_first_of(" ,") != std::string::npos) value = '"' + value + '"';
        header += value;

        if (dropped) {
            if (!namesWithDroppedBytes.empty()) namesWithDroppedBytes += ", ";
            // Only printable ASCII of the name reaches the warning; the value never does.
            for (char c : e->cookie.name) {
                auto byte = static_cast<unsigned char>(c);
                namesWithDroppedBytes += (byte >= 0x20 && byte <= 0x7E) ? c : '?';
            }
        }
    }
    if (namesWithDroppedBytes.empty()) return {std::move(header), std::nullopt};
    return {std::move(header),
            "cookie: invalid bytes dropped from the value of cookie " + namesWithDroppedBytes};
}

}  // namespace skinprofit
