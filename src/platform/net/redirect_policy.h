// What the HTTP client sends on each hop of a request and when it follows a reply: the caller's
// headers checked and named canonically, the credentials that follow a redirect only within the
// first host's domain, the referer and Cookie header of every hop, and the redirect limit. Pure
// functions over values; the client (http_client.cpp) does the transfers around them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/transfer_error.h"
#include "platform/net/url_parts.h"
#include "platform/result.h"

namespace skinprofit {

// Header name -> value, as a caller gives them. Names are brought into canonical form when the
// request is sent.
using HeaderMap = std::map<std::string, std::string>;

// Headers in the order they go out (or came in).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header named `name`, ignoring case; nullptr when there is none.
const std::string* findHeader(const HeaderList& headers, std::string_view name);

// Every header named `name`, ignoring case, taken out.
void removeHeader(HeaderList& headers, std::string_view name);

// Sets the value of the header of exactly that name, else adds it at the end.
void setHeader(HeaderList& headers, std::string name, std::string value);

// Whether `name` may name a header: a non-empty token of RFC 9110.
bool validHeaderName(std::string_view name);

// Whether `value` may stand in a header line: no control byte but tab, which would let a value break
// out of its line.
bool validHeaderValue(std::string_view value);

// "x-requested-with" -> "X-Requested-With": the first letter and every letter after a "-" upper
// case, the rest lower case. A name holding a byte that may not appear in a header name comes back
// unchanged (and is refused when sent).
std::string canonicalHeaderName(std::string_view name);

// The caller's headers under their canonical names, in the order of `headers` (of two names that
// differ only in case the later value wins, in the earlier's place); the first name or value that
// cannot be sent is refused ("invalid header field name \"...\"", "invalid header field value for
// \"...\"").
Result<HeaderList, TransferError> requestHeaders(const HeaderMap& headers);

// Whether `host` is `base` or a name under it, ignoring case ("a.b.example" under "b.example", but
// not "evilb.example"). Credentials follow a redirect only to such a host.
bool sameOrSubdomain(std::string_view host, std::string_view base);

// The first request of a transfer, in the form every hop starts from.
struct FirstRequest {
    std::string host;                    // the first URL's host
    HeaderList headers;                  // the caller's, without Cookie and Referer
    std::string cookie;                  // the caller's own Cookie header; empty: none
    std::optional<std::string> referer;  // the caller's own Referer header
};
FirstRequest firstRequest(const Url& url, HeaderList headers);

// The Referer of the hop to `to`, sent on from `from` (nullptr: `to` is the first request): the
// caller's own on the first request, then the URL the hop was sent on from, except on a hop from
// https to plain http, which gets only the caller's own again (if any).
std::optional<std::string> hopReferer(const FirstRequest& first, const Url* from, const Url& to);

// The headers of the hop to `to` (see hopReferer for `from`), given the Cookie header the client's
// store makes for `to` (`storeCookie`, empty: none): the caller's headers, without Authorization
// and WWW-Authenticate when `to` is outside the first host's domain; then the Referer; then the
// Cookie header: the caller's own Cookie (within the first host's domain only), "; " and the
// store's.
HeaderList hopHeaders(const FirstRequest& first, const Url* from, const Url& to,
                      std::string_view storeCookie);

// Redirects followed in a row; one more fails the request.
inline constexpr int kMaxRedirects = 10;

// Whether a reply of `status` that points on to `location` (empty: nowhere) is a redirect the
// client follows: 301, 302, 303, 307 or 308 with a place to go. Any other reply is the answer.
bool isRedirect(long status, std::string_view location);

// What a reply means after `redirects` redirects so far: nullopt when it is the answer; the URL of
// the next hop when it is a redirect to follow; an error when it is one redirect too many ("stopped
// after 10 redirects") or its target is no URL.
Result<std::optional<Url>, TransferError> nextHop(long status, std::string_view location, int redirects);

}  // namespace skinprofit
