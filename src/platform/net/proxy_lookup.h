// The system proxy lookup: which proxy the machine's settings give for a protocol and a target.
//
// Sources, in order; the first that answers decides:
//   1. the environment (HTTP_PROXY then http_proxy for "http"), with NO_PROXY / no_proxy;
//   2. the current user's Internet settings: (a) automatic detection, (b) the automatic
//      configuration script, (c) the manual proxy list with its bypass list;
//   3. the machine-wide default of the Windows HTTP service.
// Sources 2 and 3 exist on Windows only (WinHTTP); elsewhere they report nothing. The decisions
// are pure functions below, so that they can be tested on any platform. The lookup prints
// nothing: a source that cannot be read comes back as a fault for the caller to write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

struct ProxyAddress {
    std::string host;
    int port = 0;
    bool operator==(const ProxyAddress&) const = default;
};

// One address: an optional "scheme://", a host and an optional ":port". A missing port or port 0
// means 8443.
enum class AddressKind { Address, BadPort, Unreadable };
struct ReadAddress {
    AddressKind kind = AddressKind::Unreadable;
    ProxyAddress address;
};
ReadAddress readProxyAddress(std::string_view text);

// Shell-style wildcard match ("*", "?", "[...]" classes with "!" or "^", "\" escapes) of the whole
// text, ignoring ASCII case as host names do.
bool wildcardMatch(std::string_view pattern, std::string_view text);

// Whether a bypass list (patterns separated by `separator`) matches `host` (no port): "<local>"
// matches a loopback host (isLoopbackHost); other patterns match by wildcards, and a pattern that does not
// begin with "*" is tried once more as "*." followed by the pattern without its leading dot.
bool bypassMatches(std::string_view patterns, char separator, std::string_view host);

// What one source decides.
enum class ProxyVerdict { AskNext, NoProxy, UseProxy };
struct SourceAnswer {
    ProxyVerdict verdict = ProxyVerdict::AskNext;
    ProxyAddress address;  // for UseProxy
};

// A proxy list ("a:1;http=b:2;https=c:3") and a bypass list ("<local>;*.corp") from a Windows source.
struct ProxySetting {
    std::string proxyList;
    std::string bypassList;
};

// The decision on a Windows source's answer: a matching bypass list ends the lookup with no proxy;
// otherwise the last entry that counts for `protocol` is the answer (an unreadable address is left
// out, one with a bad port is an empty place that means no proxy); nothing counting asks on.
SourceAnswer judgeProxySetting(const ProxySetting& setting, std::string_view protocol,
                               std::string_view targetHost);

// The user's Internet settings.
struct UserProxySettings {
    bool autoDetect = false;
    std::string autoConfigUrl;
    ProxySetting manual;
};

// Where the sources come from; tests use their own. A Windows source answers with its setting,
// with nullopt where the system has no such source, or with an error when it cannot be read
// ("proxy lookup: default proxy configuration not readable (error 5)").
class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    // The value of an environment variable; nullopt when unset.
    virtual std::optional<std::string> environment(const char* name) = 0;
    virtual Result<std::optional<UserProxySettings>> userSettings() = 0;
    // Proxy auto-discovery (empty `scriptUrl`) or the script at `scriptUrl`, evaluated for the
    // target; an error also when it finds nothing.
    virtual Result<std::optional<ProxySetting>> autoProxy(std::string_view targetUrl,
                                                          std::string_view scriptUrl) = 0;
    virtual Result<std::optional<ProxySetting>> machineDefault() = 0;
};

// The environment source alone.
SourceAnswer environmentProxy(std::string_view protocol, std::string_view targetHost,
                              ProxyPlatform& platform);

// What the whole lookup found.
struct SystemProxy {
    std::optional<ProxyAddress> address;  // nullopt: no proxy
    // The errors of the sources that could not be read (each then counts as having no answer), in
    // the order they were asked: diagnostics for standard error.
    std::vector<std::string> faults;
};

// The whole lookup for `protocol` ("http") and `targetUrl` (only its scheme and host count).
SystemProxy lookupSystemProxy(std::string_view protocol, std::string_view targetUrl, ProxyPlatform& platform);

// The platform of this machine: the process environment, and WinHTTP on Windows.
ProxyPlatform& systemProxyPlatform();

}  // namespace skinprofit
