// The one URL parser of the program: the HTTP client and the cookie store both read a URL through
// it, so they always agree on the host (which decides where cookies go). Built on libcurl's URL
// parser, the one that also decides where the client connects.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

struct Url {
    std::string scheme;   // lower case
    std::string host;     // lower case, without IPv6 brackets
    std::string port;     // as written, else the scheme's default
    std::string path;     // "/" at least
    std::string text;     // the whole URL in the form that is sent
    std::string referer;  // the URL without user info and fragment
};

// Parses an absolute URL; an error for text that is not one ("invalid URL \"...\"").
Result<Url> parseUrl(std::string_view text);

// Whether `host` is an IPv4 address in dotted-decimal form or an IPv6 address (brackets removed).
bool isIpAddress(std::string_view host);

// Whether `host` is this machine by its name or address: "localhost" and every name under
// ".localhost" (which the HTTP client resolves to loopback itself, and which a proxy could not
// resolve), 127.0.0.0/8 and ::1. Case, blanks around it, a final dot and IPv6 brackets do not count.
// The one loopback test of the program: the environment proxy never serves such a host, and the
// system lookup's "<local>" bypass pattern matches it.
bool isLoopbackHost(std::string_view host);

}  // namespace skinprofit
