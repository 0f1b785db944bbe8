/*
 * Chooses the proxy for a request from environment variables. readEnvironmentProxy takes a
 * snapshot of them, and environmentProxyFor works on that snapshot alone: it picks the proxy by
 * scheme, then returns an empty string if the host is loopback or noProxyMatches finds an
 * exemption. Each list entry is tried as an address block, a single address or a domain. IPv4 and
 * IPv6 addresses share one 16-byte form, so a single comparison serves both.
 */
#include "platform/net/env_proxy.h"

#include <array>
#include <cstdlib>
#include <optional>

#include "platform/net/net_headers.h"
#include "platform/net/url_parts.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

std::string firstSet(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so an empty HTTP_PROXY still lets http_proxy be used.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string_view unbracketed(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// An IP address as 16 bytes (IPv4 mapped into IPv6), with the prefix offset of its family.
struct IpAddress {
    std::array<unsigned char, 16> bytes{};
    bool v4 = false;
};

// Accepts an address with or without brackets; nullopt means that the text is to be treated as a
// name. The copy into a string is needed because inet_pton expects a terminating zero.
std::optional<IpAddress> parseIp(std::string_view text) {
    std::string host(unbracketed(text));
    IpAddress ip;
    unsigned char v4[4];
    if (inet_pton(AF_INET, host.c_str(), v4) == 1) {
        ip.v4 = true;
        ip.bytes[10] = 0xff;
        ip.bytes[11] = 0xff;
        for (int i = 0; i < 4; ++i) ip.bytes[12 + i] = v4[i];
        return ip;
    }
    if (inet_pton(AF_INET6, host.c_str(), ip.bytes.data()) == 1) return ip;
    return std::nullopt;
}

bool samePrefix(const IpAddress& a, const IpAddress& b, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        // Whole bytes are compared in full and the last one by its upper bits: with 105 bits, 13
        // bytes count fully and the next has the mask 0x80. With 0 bits the loop does not run and
        // any two addresses match.
        unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
    }
    return true;
}

struct HostPort {
    std::string_view host;
    std::string_view port;  // empty when none is given
};

// Splits "host:port" / "[v6]:port"; a bare IPv6 address has no port.
HostPort splitHostPort(std::string_view entry) {
    if (!entry.empty() && entry.front() == '[') {
        std::size_t close = entry.find(']');
        if (close == std::string_view::npos) return {entry, {}};
        std::string_view port;
        if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
        // The brackets stay on the host, since parseIp removes them: "[::1]:8080" gives "[::1]"
        // and "8080".
        return {entry.substr(0, close + 1), port};
    }
    std::size_t colon = entry.rfind(':');
    // Exactly one colon means a port; "::1" has more and is kept whole as a host.
    if (colon != std::string_view::npos && entry.find(':') == colon)
        return {entry.substr(0, colon), entry.substr(colon + 1)};
    return {entry, {}};
}

// Expects entry and host trimmed and in lower case, as noProxyMatches passes them, because names
// are compared byte by byte. The views taken from entry are used only within this call.
bool entryMatches(const std::string& entry, const std::string& host, std::string_view port,
                  const std::optional<IpAddress>& hostIp) {
    std::size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        auto network = parseIp(std::string_view(entry).substr(0, slash));
        if (!network || !hostIp) return false;
        std::string_view bitsText = std::string_view(entry).substr(slash + 1);
        int limit = network->v4 ? 32 : 128;
        int bits = 0;
        for (char c : bitsText) {
            // Checking the limit before each further digit keeps a long run of digits from
            // overflowing bits.
            if (c < '0' || c > '9' || bits > limit) return false;
            bits = bits * 10 + (c - '0');
        }
        if (bitsText.empty() || bits > limit) return false;
        if (network->v4) bits += 96;
        return samePrefix(*network, *hostIp, bits);
    }
    const auto [entryHost, entryPort] = splitHostPort(entry);
    if (entryHost.empty()) return false;
    bool portOk = entryPort.empty() || entryPort == port;
    // Comparing bytes rather than text lets different spellings of one IPv6 address match.
    if (auto ip = parseIp(entryHost)) return hostIp && ip->bytes == hostIp->bytes && portOk;
    std::string domain(entryHost);
    if (domain.rfind("*.", 0) == 0) domain.erase(0, 1);
    bool coversItself = domain.front() != '.';
    if (coversItself) domain.insert(0, ".");
    bool under =
        host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
    bool itself = coversItself && host == std::string_view(domain).substr(1);
    return (under || itself) && portOk;
}

}  // namespace

EnvironmentProxy readEnvironmentProxy() {
    return {firstSet("HTTP_PROXY", "http_proxy"), firstSet("HTTPS_PROXY", "https_proxy"),
            firstSet("NO_PROXY", "no_proxy")};
}

bool noProxyMatches(std::string_view list, std::string_view hostText, std::string_view port) {
    std::string host = ascii::lowerTrimmed(hostText);
    auto hostIp = parseIp(host);
    std::size_t start = 0;
    // A trailing comma leads to one last empty entry at the end of the list, which is skipped like
    // other empty ones.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string entry = ascii::lowerTrimmed(
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        if (entry == "*") return true;
        if (!entry.empty() && entryMatches(entry, host, port, hostIp)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

std::string environmentProxyFor(const EnvironmentProxy& environment, std::string_view scheme,
                                std::string_view host, std::string_view port) {
    // The scheme must be in lower case; one other than http and https gets no proxy.
    const std::string& proxy = scheme == "https"  ? environment.httpsProxy
                               : scheme == "http" ? environment.httpProxy
                                                  : std::string();
    // A value of blanks alone counts as no proxy. Lowering serves this test only; the proxy keeps
    // its own spelling.
    std::string chosen = ascii::lowerTrimmed(proxy).empty() ? std::string() : std::string(proxy);
    if (chosen.empty() || isLoopbackHost(host) || noProxyMatches(environment.noProxy, host, port)) return {};
    chosen = std::string(ascii::trimBlanks(chosen));
    if (chosen.find("://") == std::string::npos) chosen.insert(0, "http://");
    return chosen;
}

}  // namespace skinprofit
