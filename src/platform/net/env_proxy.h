// The proxy that the environment asks for, for clients that have no proxy of their own:
// HTTPS_PROXY (or https_proxy) for https targets, HTTP_PROXY (or http_proxy) for http targets,
// NO_PROXY (or no_proxy) honoured, loopback hosts (isLoopbackHost) never proxied.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

struct EnvironmentProxy {
    std::string httpProxy;   // HTTP_PROXY, else http_proxy
    std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
    std::string noProxy;     // NO_PROXY, else no_proxy
};

// Reads the variables (upper-case name first; the first non-empty one counts).
EnvironmentProxy readEnvironmentProxy();

// Whether the NO_PROXY list (entries separated by ",") exempts `host` (port `port`, the scheme's
// default when the URL names none). Entries: "*" for every host; an IP address or CIDR block; a
// domain, which covers itself and every host under it ("foo.com", "*.foo.com"), or only the hosts
// under it (".foo.com"); each optionally with ":port".
bool noProxyMatches(std::string_view list, std::string_view host, std::string_view port);

// The proxy URL for a request to scheme://host:port, or empty for a direct connection. A proxy
// given without a scheme is taken as an HTTP proxy ("http://" is put in front).
std::string environmentProxyFor(const EnvironmentProxy& environment, std::string_view scheme,
                                std::string_view host, std::string_view port);

}  // namespace skinprofit
