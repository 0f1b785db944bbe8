/*
 * Decides which proxy, if any, a request to a URL should use, by asking sources in a fixed order
 * until one settles it. The environment comes first, then the user's automatic and manual
 * settings, then the machine default. Each source's text goes through the same address reader and
 * bypass matcher, and its verdict says to use a proxy, to go direct or to ask the next source. A
 * source that fails to load adds a fault to the result, and the search goes on.
 */
#include "platform/net/proxy_lookup.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/net/url_parts.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

// Used when an address gives no port, an empty one ("proxy:") or 0.
constexpr int kDefaultProxyPort = 8443;

std::string_view trim(std::string_view text) { return ascii::trim(text, " \t\r\n\v\f"); }

bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

constexpr auto foldCase = ascii::toLower;

// Matches the pattern element at `p` against `c`: where the pattern goes on after the element when
// it matches, nullopt when it does not.
std::optional<std::size_t> matchElement(std::string_view pattern, std::size_t p, char c) {
    auto matchedUpTo = [](bool matched, std::size_t next) {
        return matched ? std::optional<std::size_t>(next) : std::nullopt;
    };
    char first = pattern[p];
    if (first == '?') return p + 1;
    // A backslash makes the next character literal, so "\*" matches only a star. As the pattern's
    // last character it falls through and stands for itself.
    if (first == '\\' && p + 1 < pattern.size())
        return matchedUpTo(foldCase(pattern[p + 1]) == foldCase(c), p + 2);
    if (first == '[') {
        std::size_t q = p + 1;
        bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
        if (negate) ++q;
        std::size_t classStart = q;
        bool matched = false;
        // A "]" directly after the opening (or after the negation) is a member, not the end, so
        // "[]a]" matches "]" or "a".
        while (q < pattern.size() && (pattern[q] != ']' || q == classStart)) {
            char low = foldCase(pattern[q]);
            char high = low;
            // A "-" just before the closing "]" is no range: "[a-]" matches "a" or "-". Both ends
            // are folded like the tested character, so "[A-C]" matches "b".
            if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
                high = foldCase(pattern[q + 2]);
                q += 3;
            } else {
                ++q;
            }
            char folded = foldCase(c);
            if (folded >= low && folded <= high) matched = true;
        }
        if (q < pattern.size()) return matchedUpTo(matched != negate, q + 1);  // a closed class
        // An unclosed "[" is an ordinary character.
    }
    return matchedUpTo(foldCase(first) == foldCase(c), p + 1);
}

}  // namespace

ReadAddress readProxyAddress(std::string_view text) {
    ReadAddress result;
    text = trim(text);
    if (auto scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    text = text.substr(0, text.find_first_of("/?#"));
    if (auto at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);

    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return result;
        host = text.substr(1, close - 1);
        std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return result;
            hasPort = true;
            port = after.substr(1);
        }
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            return result;
        }
    } else {
        // Without brackets the first colon ends the host, so an IPv6 address needs them: "fe80::1"
        // splits into "fe80" and the port ":1", which ends as BadPort.
        if (auto colon = text.find(':'); colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            hasPort = true;
        }
        if (host.empty()) return result;
        for (char c : host) {
            if (!isHostByte(c)) return result;
        }
    }
    result.address.host = std::string(host);
    result.address.port = kDefaultProxyPort;
    result.kind = AddressKind::Address;
    if (hasPort && !port.empty()) {
        // The five-digit cap keeps atoi within int's range; "99999" still gets through here and is
        // refused by the check against 65535.
        bool digits = port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
        int value = digits ? std::atoi(std::string(port).c_str()) : -1;
        if (value < 0 || value > 65535) {
            result.kind = AddressKind::BadPort;
            result.address = {};
            return result;
        }
        if (value != 0) result.address.port = value;
    }
    return result;
}

// Matches the whole text, in time bounded by the product of both lengths. On a mismatch only the
// latest star is retried, taking one more character: "*.b.c" on "a.b.b.c" first fails at the
// second "b", then succeeds once the star covers "a.b".
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (std::optional<std::size_t> next =
                p < pattern.size() ? matchElement(pattern, p, text[t]) : std::nullopt) {
            p = *next;
            ++t;
            continue;
        }
        if (starP == std::string_view::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool bypassMatches(std::string_view patterns, char separator, std::string_view host) {
    for (std::string_view pattern : ascii::split(patterns, separator)) {
        pattern = trim(pattern);
        // An empty pattern, as from a doubled separator, would otherwise match an empty host.
        if (pattern.empty()) continue;
        if (pattern == "<local>") {
            if (isLoopbackHost(host)) return true;
            continue;
        }
        if (wildcardMatch(pattern, host)) return true;
        // A plain domain also covers its subdomains: "example.com" matches itself and
        // "a.example.com". With a leading dot only the subdomains match, not "example.com" itself.
        if (pattern.front() != '*') {
            std::string_view domain = pattern.front() == '.' ? pattern.substr(1) : pattern;
            if (wildcardMatch("*." + std::string(domain), host)) return true;
        }
    }
    return false;
}

// The bypass list is checked first, so a bypassed host gets NoProxy whatever the proxy list holds.
SourceAnswer judgeProxySetting(const ProxySetting& setting, std::string_view protocol,
                               std::string_view targetHost) {
    SourceAnswer answer;
    if (bypassMatches(setting.bypassList, ';', targetHost)) {
        answer.verdict = ProxyVerdict::NoProxy;
        return answer;
    }
    std::vector<ReadAddress> counted;
    for (std::string_view entry : ascii::split(trim(setting.proxyList), ';')) {
        std::string_view address = entry;
        if (auto equals = entry.find('='); equals != std::string_view::npos) {
            // An entry with "=" counts only for the protocol it names; one without counts for
            // every protocol.
            if (trim(entry.substr(0, equals)) != protocol) continue;
            address = entry.substr(equals + 1);
        }
        ReadAddress read = readProxyAddress(address);
        if (read.kind != AddressKind::Unreadable) counted.push_back(std::move(read));
    }
    if (counted.empty()) return answer;
    // The last counted entry wins: for "http", "http=a:1;b:2" gives b:2. A bad port there means
    // going direct, even if an earlier entry was good.
    if (counted.back().kind == AddressKind::BadPort) {
        answer.verdict = ProxyVerdict::NoProxy;
        return answer;
    }
    answer.verdict = ProxyVerdict::UseProxy;
    answer.address = counted.back().address;
    return answer;
}

// The upper-case variable is tried before the lower-case one, and an unusable address in the first
// lets the second be tried. A bypassed host yields no answer rather than NoProxy, so the caller
// still asks the system settings.
SourceAnswer environmentProxy(std::string_view protocol, std::string_view targetHost,
                              ProxyPlatform& platform) {
    std::string lower = ascii::lower(protocol) + "_proxy";
    std::string upper = ascii::upper(lower);

    std::string noProxy = platform.environment("NO_PROXY").value_or("");
    if (noProxy.empty()) noProxy = platform.environment("no_proxy").value_or("");

    for (const std::string& name : {upper, lower}) {
        std::string value(trim(platform.environment(name.c_str()).value_or("")));
        if (value.empty()) continue;
        ReadAddress read = readProxyAddress(value);
        if (read.kind != AddressKind::Address) continue;
        if (!noProxy.empty() && bypassMatches(noProxy, ',', targetHost)) continue;
        return {ProxyVerdict::UseProxy, read.address};
    }
    return {};
}

SystemProxy lookupSystemProxy(std::string_view protocol, std::string_view targetUrl,
                              ProxyPlatform& platform) {
    Result<Url> target = parseUrl(targetUrl);
    // A URL that does not parse leaves the host empty and the lookup continues; no fault is
    // recorded for it.
    const std::string host = target ? target->host : std::string();

    SystemProxy found;
    auto decided = [](const SourceAnswer& a) { return a.verdict != ProxyVerdict::AskNext; };
    // Moves `found` out, so it may be called only once, as the function's last act.
    auto result = [&found](const SourceAnswer& a) {
        if (a.verdict == ProxyVerdict::UseProxy) found.address = a.address;
        return std::move(found);
    };
    // A source that cannot be read is noted and has no answer.
    auto judge = [&](const Result<std::optional<ProxySetting>>& setting) -> SourceAnswer {
        if (!setting) found.faults.push_back(setting.error());
        if (!setting || !*setting) return {};
        return judgeProxySetting(**setting, protocol, host);
    };

    SourceAnswer answer = environmentProxy(protocol, host, platform);
    if (answer.verdict == ProxyVerdict::UseProxy) return result(answer);

    Result<std::optional<UserProxySettings>> user = platform.userSettings();
    if (!user) found.faults.push_back(user.error());
    if (user && *user) {
        const UserProxySettings& settings = **user;
        if (settings.autoDetect) {
            answer = judge(platform.autoProxy(targetUrl, ""));
            // NoProxy is a decision too and ends the search; only AskNext leads on to the next
            // source.
            if (decided(answer)) return result(answer);
        }
        if (!settings.autoConfigUrl.empty()) {
            answer = judge(platform.autoProxy(targetUrl, settings.autoConfigUrl));
            if (decided(answer)) return result(answer);
        }
        answer = judgeProxySetting(settings.manual, protocol, host);
        if (decided(answer)) return result(answer);
    }
    // The argument is judged before `result` runs, so a fault from this last source is still in
    // the returned value.
    return result(judge(platform.machineDefault()));
}

}  // namespace skinprofit
