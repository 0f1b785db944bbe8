#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "platform/files/file_io.h"
#include "platform/net/content_encoding.h"
#include "platform/net/env_proxy.h"
#include "platform/net/net_headers.h"
#include "platform/net/text_charset.h"
#include "platform/net/url_parts.h"
#include "platform/system/clock.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kHandshakeLimit = std::chrono::seconds(10);
constexpr long kMaxIdleConnections = 100;
constexpr long kIdleSeconds = 90;

// The clients are globals: libcurl's global set-up runs at their first request, never during
// static construction, and only once.
void initCurlOnce() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
}

using ascii::equalsIgnoringCase;

// The error of a request that ran past its limit before a hop began.
std::string limitPassed(std::chrono::seconds limit) {
    const long long seconds = limit.count();
    return seconds % 60 == 0 ? "request timed out after " + std::to_string(seconds / 60) + " minutes"
                             : "request timed out after " + std::to_string(seconds) + " seconds";
}

// The status of the reply in hand and where it points on (empty: nowhere).
struct ReplyHead {
    long status = 0;
    std::string_view location;
};

ReplyHead replyHead(CURL* handle) {
    ReplyHead head;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) head.location = location;
    return head;
}

// One request/response exchange of a redirect chain.
struct Hop {
    CURL* handle = nullptr;
    std::vector<curl_socket_t> sockets;                         // opened for this hop
    bool viaProxy = false;                                      // through an HTTP proxy's tunnel
    std::optional<SteadyClock::time_point> handshakeStartedAt;  // first seen ready for TLS
    bool handshakeTimedOut = false;
    std::string body;  // as received; empty when `decoder` unpacks it
    HeaderList headers;
    // The body as it arrives: the received bytes are counted against `limit`, and the body of an
    // answer sent with a Content-Encoding is unpacked when `unpack` (the request named none).
    std::size_t limit = 0;
    bool unpack = false;
    std::size_t received = 0;
    bool bodyStarted = false;
    std::optional<ContentDecoder> decoder;
    std::optional<TransferError> bodyError;  // what ended the transfer from the body's side
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* hop = static_cast<Hop*>(userdata);
    std::string_view piece(data, size * count);
    if (piece.size() > hop->limit - hop->received) {
        hop->bodyError = TransferError{TransferErrorKind::TooLarge, replyTooLargeError(hop->limit)};
        return 0;  // a short count ends the transfer at once
    }
    hop->received += piece.size();
    if (!hop->bodyStarted) {
        // The headers are complete by now. A redirect's body is dropped, never unpacked.
        hop->bodyStarted = true;
        const std::string* encoding = findHeader(hop->headers, "Content-Encoding");
        const ReplyHead head = replyHead(hop->handle);
        if (hop->unpack && encoding != nullptr && !isRedirect(head.status, head.location))
            hop->decoder.emplace(*encoding, hop->limit);
    }
    if (!hop->decoder) {
        hop->body.append(piece);
    } else if (Status unpacked = hop->decoder->write(piece); !unpacked) {
        hop->bodyError = TransferError{
            hop->decoder->passedLimit() ? TransferErrorKind::TooLarge : TransferErrorKind::Other,
            unpacked.error()};
        return 0;
    }
    return piece.size();
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* hop = static_cast<Hop*>(userdata);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        hop->headers.clear();  // a new response (after 1xx) starts
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        hop->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

int onSocketOpened(void* userdata, curl_socket_t socket, curlsocktype) {
    static_cast<Hop*>(userdata)->sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
}

// Whether the TLS handshake may have begun: the socket is connected, and through a proxy the
// proxy has also answered the CONNECT request (setting up the tunnel has no limit of its own).
bool readyForTls(const Hop& hop) {
    if (hop.viaProxy) {
        long connectCode = 0;
        curl_easy_getinfo(hop.handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        return connectCode != 0;
    }
    for (curl_socket_t socket : hop.sockets) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
    }
    return false;
}

// libcurl has no limit for the TLS handshake alone (its connect time is only known once TLS is
// done): the limit runs from the moment the handshake can begin until the request goes out (the
// pre-transfer time). A reused connection opens no socket and is not checked.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(userdata);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(hop->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0) return 0;
    auto now = SteadyClock::now();
    if (!hop->handshakeStartedAt) {
        if (readyForTls(*hop)) hop->handshakeStartedAt = now;
        return 0;
    }
    if (now - *hop->handshakeStartedAt <= kHandshakeLimit) return 0;
    hop->handshakeTimedOut = true;
    return 1;
}

}  // namespace

long transferTlsOptions() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

namespace {
// Whether any transfer of the process has had a reply: both clients count, so that a name that does
// not resolve after the other site answered is told from no network at all.
std::atomic<bool> answeredInProcess{false};
}  // namespace

struct HttpClient::Impl {
    CURL* handle = nullptr;
    std::unique_ptr<CookieStore> store = std::make_unique<CookieStore>();
    std::optional<std::string> proxy;  // set by setProxy
    bool firstRequestDone = false;
    EnvironmentProxy environment;       // read at the first request
    std::string caBundle;               // the trusted certificates; empty: libcurl's defaults
    std::vector<std::string> warnings;  // not yet taken by the caller

    ~Impl() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }

    void prepare() {
        if (firstRequestDone) return;
        firstRequestDone = true;
        initCurlOnce();
        handle = curl_easy_init();
        environment = readEnvironmentProxy();
        // libcurl reads no certificate variables of its own: an extra bundle is trusted beside the
        // system's. A file that cannot be read adds nothing.
        const TrustedCertificates& trust = trustedCertificates();
        if (!trust.extraFile.empty()) {
            std::string extra = readTextFile(trust.extraFile).valueOr({});
            if (!extra.empty()) caBundle = readTextFile(trust.systemFile).valueOr({}) + "\n" + extra;
        }
    }

    // Sends one GET; fills `hop`.
    Result<void, TransferError> perform(const Url& url, const HeaderList& headers, Hop& hop,
                                        SteadyClock::time_point deadline, std::chrono::seconds limit) {
        if (handle == nullptr)
            return TransferError{TransferErrorKind::Other, "cannot create an HTTP transfer"};
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (remaining.count() <= 0) return TransferError{TransferErrorKind::Timeout, limitPassed(limit)};

        curl_easy_reset(handle);  // keeps the connection cache
        char errorText[CURL_ERROR_SIZE] = {};
        hop.handle = handle;

        curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
        curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, kIdleSeconds);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &hop);
        curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, transferTlsOptions());
        if (!caBundle.empty()) {
            curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        }
        std::string proxyUrl =
            proxy ? *proxy : environmentProxyFor(environment, url.scheme, url.host, url.port);
        curl_easy_setopt(handle, CURLOPT_PROXY, proxyUrl.c_str());  // "" = direct, also over env variables
        // The choice above is final: libcurl would otherwise apply no_proxy/NO_PROXY (lower case
        // first) on top, even to a configured proxy.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        hop.viaProxy = !proxyUrl.empty();

        std::string userAgent = defaultUserAgent();
        if (findHeader(headers, "User-Agent") == nullptr)
            curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
        // A request that names no encodings asks for gzip and gets the body unpacked (by get(), not
        // libcurl: libcurl hands back a cut-off gzip stream as if it were whole); one that names its
        // own encodings gets the body as sent.
        if (findHeader(headers, "Accept-Encoding") == nullptr) {
            curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
            curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
            hop.unpack = true;
        }

        curl_slist* list = nullptr;
        std::string line;
        for (const auto& [name, value] : headers) {
            line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        if (findHeader(headers, "Accept") == nullptr)
            list = curl_slist_append(list, "Accept:");  // none by default
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);

        CURLcode code = curl_easy_perform(handle);
        curl_slist_free_all(list);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
        if (code == CURLE_OK) {
            answeredInProcess = true;
            return {};
        }
        if (hop.handshakeTimedOut) return TransferError{TransferErrorKind::Timeout, "TLS handshake timeout"};
        if (hop.bodyError) return std::move(*hop.bodyError);
        long connectCode = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        const bool beforeTunnel = hop.viaProxy && (connectCode < 200 || connectCode > 299);
        return TransferError{
            curlErrorKind(code, beforeTunnel, answeredInProcess),
            errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code))};
    }
};

HttpClient::HttpClient(std::size_t replyLimit) : replyLimit_(replyLimit), impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

std::string HttpClient::defaultUserAgent() {
    initCurlOnce();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return std::string("libcurl/") + info->version + " (https://curl.se/)";
}

std::vector<std::string> HttpClient::takeWarnings() { return std::exchange(impl_->warnings, {}); }

Result<HttpResponse, TransferError> HttpClient::get(std::string_view url, const HeaderMap& headers,
                                                    std::chrono::seconds limit) {
    Result<HeaderList, TransferError> checked = requestHeaders(headers);
    if (!checked) return checked.failure();
    impl_->prepare();

    Result<Url> parsed = parseUrl(url);
    if (!parsed) return TransferError{TransferErrorKind::Other, parsed.error()};
    const FirstRequest first = firstRequest(*parsed, std::move(*checked));
    Url current = std::move(*parsed);
    std::optional<Url> previous;  // the hop `current` was sent on from
    const auto deadline = SteadyClock::now() + limit;

    for (int redirects = 0;; ++redirects) {
        // The store reads the same parsed URL that the transfer goes to.
        CookieHeader stored = impl_->store->cookieHeader(current, static_cast<std::time_t>(unixSeconds()));
        if (stored.warning) impl_->warnings.push_back(std::move(*stored.warning));
        const HeaderList headersToSend =
            hopHeaders(first, previous ? &*previous : nullptr, current, stored.value);

        Hop hop;
        hop.limit = replyLimit_;
        if (Result<void, TransferError> sent = impl_->perform(current, headersToSend, hop, deadline, limit);
            !sent)
            return sent.failure();
        const ReplyHead head = replyHead(impl_->handle);
        std::vector<std::string> setCookies;
        for (const auto& [name, value] : hop.headers) {
            if (equalsIgnoringCase(name, "Set-Cookie")) setCookies.push_back(value);
        }
        if (!setCookies.empty()) {
            impl_->store->learnFromResponse(current, setCookies, static_cast<std::time_t>(unixSeconds()));
        }

        Result<std::optional<Url>, TransferError> next = nextHop(head.status, head.location, redirects);
        if (!next) return next.failure();
        if (*next) {
            previous = std::exchange(current, std::move(**next));
            continue;
        }

        if (hop.decoder) {
            Result<std::string> unpacked = hop.decoder->finish();
            if (!unpacked) {
                return TransferError{
                    hop.decoder->passedLimit() ? TransferErrorKind::TooLarge : TransferErrorKind::Other,
                    unpacked.error()};
            }
            hop.body = std::move(*unpacked);
        }
        char* contentType = nullptr;
        curl_easy_getinfo(impl_->handle, CURLINFO_CONTENT_TYPE, &contentType);
        const std::string* retryAfter = findHeader(hop.headers, "Retry-After");
        return HttpResponse{head.status,
                            toUtf8Body(contentType != nullptr ? contentType : "", std::move(hop.body)),
                            retryAfter != nullptr ? *retryAfter : std::string()};
    }
}

void HttpClient::setCookieStore(std::unique_ptr<CookieStore> store) {
    impl_->store = store ? std::move(store) : std::make_unique<CookieStore>();
}

CookieStore& HttpClient::cookieStore() { return *impl_->store; }

Status HttpClient::setProxy(std::string_view proxyUrl) {
    // Light checks only: a port beyond 65535 is taken, and then every request fails.
    bool valid = true;
    std::size_t schemeEnd = proxyUrl.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) valid = false;
    for (std::size_t i = 0; valid && i < schemeEnd; ++i) {
        char c = proxyUrl[i];
        valid = ascii::isAlpha(c) || (i > 0 && (ascii::isDigit(c) || c == '+' || c == '-' || c == '.'));
    }
    std::string_view rest = valid ? proxyUrl.substr(schemeEnd + 3) : std::string_view();
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (valid && (authority.empty() || authority.front() == ':')) valid = false;
    for (unsigned char c : proxyUrl) {
        if (c <= 0x20 || c == 0x7f) valid = false;
    }
    if (valid) {
        std::size_t colon = authority.rfind(':');
        std::size_t bracket = authority.rfind(']');
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            for (char c : authority.substr(colon + 1)) valid = valid && ascii::isDigit(c);
        }
    }
    if (!valid) return Error{"invalid proxy URL \"" + std::string(proxyUrl) + "\""};
    impl_->proxy = std::string(proxyUrl);
    return {};
}

std::string HttpClient::proxyFor(std::string_view url) {
    impl_->prepare();
    if (impl_->proxy) return *impl_->proxy;
    Result<Url> parsed = parseUrl(url);
    if (!parsed) return {};
    return environmentProxyFor(impl_->environment, parsed->scheme, parsed->host, parsed->port);
}

void HttpClient::reset() { impl_ = std::make_unique<Impl>(); }

namespace {
TrustedCertificates currentTrust;
}

void setTrustedCertificates(TrustedCertificates trust) { currentTrust = std::move(trust); }

const TrustedCertificates& trustedCertificates() { return currentTrust; }

}  // namespace skinprofit
