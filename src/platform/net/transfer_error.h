// Why an HTTP transfer failed: a kind that callers can act on, beside the system's own text.
#pragma once

#include <string>

namespace skinprofit {

enum class TransferErrorKind {
    Timeout,           // the request or its TLS handshake ran out of time
    Tls,               // the secure connection could not be set up (certificate, handshake)
    Proxy,             // the proxy could not be reached or refused to open the way to the site
    TooManyRedirects,  // more redirects than the client follows
    TooLarge,          // the reply, as received or as unpacked, passed the client's limit
    HostNotFound,      // the site's name did not resolve, where another site of this process answered
    NoNetwork,         // a name did not resolve before any site of this process answered
    Connection,        // the site could not be reached, or the connection broke off
    Other,             // anything else: a request that cannot be sent, a damaged reply, ...
};

// The failure side of a transfer's Result: `message` is the system's description, as the steps
// show it ("Failed to connect to steamcommunity.com port 443 after 2 ms: Couldn't connect to
// server").
struct TransferError {
    TransferErrorKind kind = TransferErrorKind::Other;
    std::string message;
};

// The kind of a failed libcurl transfer, from its CURLcode. `beforeProxyTunnel`: the transfer went
// through a proxy that had not yet opened its tunnel to the site, so a connection that failed was
// the proxy's. `answeredBefore`: some transfer of this process has had a reply, so the network
// works and a name that does not resolve is that site's (else it is taken for no network at all).
TransferErrorKind curlErrorKind(int curlCode, bool beforeProxyTunnel, bool answeredBefore);

}  // namespace skinprofit
