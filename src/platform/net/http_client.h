// An HTTPS client over libcurl with its own cookie store, connections and proxy. Redirects are
// followed by this code (not libcurl) so that every hop gets its cookies from the store and the
// store learns every hop's Set-Cookie; what each hop sends and which replies are followed is
// decided by redirect_policy.h. Nothing throws and nothing is printed: a failed transfer is
// the Result's TransferError, and what the client has to warn about is kept for the caller to take.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/content_encoding.h"
#include "platform/net/cookie_store.h"
#include "platform/net/redirect_policy.h"
#include "platform/net/transfer_error.h"
#include "platform/result.h"

namespace skinprofit {

// The final answer of a transfer: any status counts as an answer.
struct HttpResponse {
    long status = 0;
    std::string body;        // UTF-8 for textual replies
    std::string retryAfter;  // the Retry-After header's value; empty when none was sent
};

// How long a request may take, redirects included, unless the caller gives its own limit.
inline constexpr std::chrono::seconds kRequestTimeLimit{120};

// The certificates that clients trust, beside which nothing is hard-wired here: `systemFile` is
// the system's bundle, `extraFile` one more bundle trusted beside it (empty: none; then libcurl's
// own defaults apply). Read by each client at its first request.
struct TrustedCertificates {
    std::string systemFile;
    std::string extraFile;
};
void setTrustedCertificates(TrustedCertificates trust);
const TrustedCertificates& trustedCertificates();

// The TLS options every transfer is set up with (libcurl's CURLOPT_SSL_OPTIONS bits): revocation
// is checked best-effort. Many users reach Steam through a local accelerator that serves it with a
// root of its own, which publishes no revocation data, and Schannel would then refuse every request;
// the chain is still verified, and only a missing or unreachable revocation source no longer fails
// a request. libcurl's other TLS back ends (OpenSSL on Linux) ignore the bit.
long transferTlsOptions();

class HttpClient {
public:
    // A reply whose body passes `replyLimit` bytes, as received or as unpacked, ends its transfer
    // there, as a failure of the kind TooLarge with the message replyTooLargeError(replyLimit).
    explicit HttpClient(std::size_t replyLimit = kMaxReplyBytes);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `url` (absolute) with `headers` set on the request, within `limit`: the final response,
    // or why the transfer failed.
    Result<HttpResponse, TransferError> get(std::string_view url, const HeaderMap& headers = {},
                                            std::chrono::seconds limit = kRequestTimeLimit);

    // The warnings of the requests sent since the last call, oldest first, and forgets them: a
    // request whose Cookie header dropped bytes from a value gives CookieHeader::warning.
    std::vector<std::string> takeWarnings();

    // Replaces the cookie store (a fresh client has an empty one).
    void setCookieStore(std::unique_ptr<CookieStore> store);
    CookieStore& cookieStore();

    // Sends every later request through the proxy at `proxyUrl` ("http://host:port"). An invalid
    // URL is refused with an error, and the previous choice stays.
    Status setProxy(std::string_view proxyUrl);

    // The proxy a request to `url` goes through: the one set by setProxy, else the environment's
    // for that URL; empty for none.
    std::string proxyFor(std::string_view url);

    // Back to the state of a new client: an empty cookie store, no proxy of its own, no open
    // connections; the environment and the trusted certificates are read again at the next request.
    void reset();

    // "libcurl/<version> (https://curl.se/)": sent when a request names no User-Agent.
    static std::string defaultUserAgent();

private:
    struct Impl;
    std::size_t replyLimit_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skinprofit
