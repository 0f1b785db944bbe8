// An HTTPS client over libcurl with its own cookie store, connections and proxy. Redirects are
// followed by this code (not libcurl) so that every hop gets its cookies from the store and the
// store learns every hop's Set-Cookie. Nothing throws: failures come back in `error`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cookie_store.h"

namespace skinprofit {

// Header name -> value. Names are brought into canonical form when the request is sent.
using HeaderMap = std::map<std::string, std::string>;

struct HttpResponse {
    std::string error;  // empty on success
    long status = 0;    // 0 when the transfer failed
    std::string body;   // empty (never absent) after a failed transfer; UTF-8 for textual replies
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response
};

// "x-requested-with" -> "X-Requested-With": the first letter and every letter after a "-" upper
// case, the rest lower case. A name holding a byte that may not appear in a header name comes back
// unchanged (and is refused when sent).
std::string canonicalHeaderName(std::string_view name);

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `url` (absolute) with `headers` set on the request.
    HttpResponse get(std::string_view url, const HeaderMap& headers = {});

    // Replaces the cookie store (a fresh client has an empty one).
    void setCookieStore(std::unique_ptr<CookieStore> store);
    CookieStore& cookieStore();

    // Sends every later request through the proxy at `proxyUrl` ("http://host:port"). An invalid
    // URL prints an error line and keeps the previous choice; returns whether it was taken.
    bool setProxy(std::string_view proxyUrl);
    // Drops a proxy set by setProxy: requests go back to the environment's choice (tests).
    void useEnvironmentProxy();

    // "libcurl/<version> (https://curl.se/)": sent when a request names no User-Agent.
    static std::string defaultUserAgent();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skinprofit
