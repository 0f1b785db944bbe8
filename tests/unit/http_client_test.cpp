// The HTTP client against the stand-in sites: what goes on the wire, redirects with their cookies
// and referers, compression, character sets, failures and the proxy.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "buff.h"
#include "fetch.h"
#include "platform/net/env_proxy.h"
#include "platform/net/http_client.h"
#include "platform/net/text_charset.h"
#include "platform/system/console.h"
#include "settings.h"
#include "standin_process.h"
#include "steam.h"
#include "test_support.h"

namespace skinprofit {

// Kinds by name in assertion messages.
void PrintTo(TransferErrorKind kind, std::ostream* out) { *out << testing::transferErrorKindName(kind); }

namespace {

using testing::recordedHeader;
using testing::StandIn;

std::string escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: where char is signed, a byte from 0x80 up would be
    // negative, and the shift below would then index in front of the digit table.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            // High half first, then the low half: "/" is 0x2F, so the digits at 2 and 15 give
            // "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

using Reply = Result<HttpResponse, TransferError>;

// The message of a failed transfer, "" for an answer.
std::string errorOf(const Reply& reply) { return reply ? std::string() : reply.error(); }

// The header names of a recorded request exactly as they were spelled on the wire, so comparing
// two sets also checks letter case. Being a set, it shows that no unexpected name was sent, but
// not the order of the headers or whether one came twice.
std::set<std::string> headerNames(const nlohmann::json& request) {
    std::set<std::string> names;
    for (const auto& header : request["headers"]) names.insert(header[0].get<std::string>());
    return names;
}

// The first letter of each hyphen-separated word is raised and the rest lowered, as
// "ACCEPT-LANGUAGE" shows. An empty word between two hyphens and digits do no harm, while a name
// with a space, which HTTP does not allow in a header name, comes back unchanged rather than half
// converted.
TEST(CanonicalHeaderName, UpperCasesWordStartsOnly) {
    struct Case {
        const char* name;
        const char* canonical;
    } cases[] = {
        {"x-requested-with", "X-Requested-With"},
        {"ACCEPT-LANGUAGE", "Accept-Language"},
        {"sec-fetch-dest", "Sec-Fetch-Dest"},
        {"user-agent", "User-Agent"},
        {"referer", "Referer"},
        {"x--y", "X--Y"},
        {"a1-b2", "A1-B2"},
        {"bad name", "bad name"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalHeaderName(c.name), c.canonical) << c.name;
}

TEST(HttpClient, DefaultUserAgentIsLibraryTokenAndAddress) {
    std::string agent = HttpClient::defaultUserAgent();
    // A reverse search that starts at position 0 can match only there, so this is a prefix test: 0
    // for a match, npos otherwise. The version after the slash is left open, so another libcurl
    // does not break the test.
    EXPECT_EQ(agent.rfind("libcurl/", 0), 0u) << agent;
    EXPECT_NE(agent.find(" (https://curl.se/)"), std::string::npos) << agent;
}

TEST(HttpClient, BareRequestCarriesOnlyWhatTheClientAdds) {
    auto& sites = StandIn::shared();
    HttpClient client;
    Reply response = client.get(sites.origin("steam") + "/__test/echo?bare=1");
    // Comparing the error text instead of the reply itself puts the reason into the failure
    // message. It has to be an ASSERT, because the lines after it dereference the reply, which
    // holds no response after a failed transfer.
    ASSERT_EQ(errorOf(response), "");
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"ok\": true}");
    const auto request = sites.last("steam", "/__test/echo");
    EXPECT_EQ(request["target"], "/__test/echo?bare=1");
    EXPECT_EQ(headerNames(request), (std::set<std::string>{"Host", "User-Agent", "Accept-Encoding"}));
    EXPECT_EQ(recordedHeader(request, "User-Agent"), HttpClient::defaultUserAgent());
    EXPECT_EQ(recordedHeader(request, "Accept-Encoding"), "gzip");
}

// The request headers come from global state: the origin is set first because the expected Referer
// begins with it, then the header set is built and handed to the client. The expected values are
// written out here in canonical spelling, whatever spelling the map uses.
TEST(HttpClient, SendsBuffHeaderSetUnderCanonicalNames) {
    auto& sites = StandIn::shared();
    buffOrigin = sites.origin("buff");
    buildBuffHeaders();
    const std::map<std::string, std::string> expected = {
        {"Accept", "application/json, text/javascript, */*; q=0.01"},
        {"Accept-Language", "zh-CN,zh;q=0.9"},
        {"Cache-Control", "no-cache"},
        {"Pragma", "no-cache"},
        {"Referer", sites.origin("buff") + "/market/sell_order/to_deliver?game=csgo"},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"User-Agent",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/101.0.4951.64 Safari/537.36"},
        {"X-Requested-With", "XMLHttpRequest"},
    };
    HttpClient client;
    Reply response = client.get(sites.origin("buff") + "/__test/echo?set=ten", buffHeaders);
    // The header map is shared with other tests, so it is emptied before the first ASSERT; a
    // failure there leaves the function at once and would otherwise leave the map filled.
    buffHeaders.clear();
    ASSERT_EQ(errorOf(response), "");
    auto request = sites.last("buff", "/__test/echo");
    // Host and Accept-Encoding are not in the expected table because the client adds them itself.
    // The loop adds the ten names from the table, and the final comparison then demands exactly
    // these twelve.
    std::set<std::string> names = {"Host", "Accept-Encoding"};
    for (const auto& [name, value] : expected) {
        names.insert(name);
        EXPECT_EQ(recordedHeader(request, name), value) << name;
    }
    EXPECT_EQ(headerNames(request), names);
}

// A carriage return and line feed inside a value would end the header line and make the rest a
// header of its own, here "X-Injected". The client has to refuse the value before anything is
// sent. The error names the header in its canonical form, "X-Note", although the caller wrote
// "x-note".
TEST(HttpClient, RefusesHeaderValuesThatWouldBreakTheLine) {
    auto& sites = StandIn::shared();
    HttpClient client;
    Reply response =
        client.get(sites.origin("buff") + "/__test/echo?injected=1", {{"x-note", "a\r\nX-Injected: 1"}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "invalid header field value for \"X-Note\"");
    EXPECT_EQ(response.failure().kind, TransferErrorKind::Other);
    for (const auto& request : sites.requests("buff", "/__test/echo"))
        EXPECT_NE(request["target"], "/__test/echo?injected=1");
}

// Ten redirects are the most that the client follows, so n=10 is the last chain that succeeds; the
// next test goes one step further with n=11.
TEST(HttpClient, FollowsTenRedirectsWithEachHopsCookiesAndReferer) {
    auto& sites = StandIn::shared();
    HttpClient client;
    const std::string first = sites.origin("buff") + "/__test/chain?n=10&tag=ten";
    // The fragment is given only here and not in "first". A fragment must not reach a server, so
    // the Referer of the second request is expected to equal "first" without it.
    Reply response = client.get(first + "#fragment", {{"x-requested-with", "XMLHttpRequest"}});
    ASSERT_EQ(errorOf(response), "");
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "end of chain ten");

    std::vector<nlohmann::json> hops;
    // The record also holds chains started by other tests, so the tag picks out this one. The
    // default "" lets a request without a tag pass by instead of throwing.
    for (const auto& request : sites.requests("buff", "/__test/chain")) {
        if (request["query"].value("tag", "") == "ten") hops.push_back(request);
    }
    ASSERT_EQ(hops.size(), 11u);
    std::string previous = first;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const auto& hop = hops[i];
        int n = 10 - static_cast<int>(i);
        EXPECT_EQ(hop["query"]["n"], std::to_string(n));
        EXPECT_EQ(recordedHeader(hop, "X-Requested-With"), "XMLHttpRequest") << "hop " << i;
        // Every cookie set on the way (hop10 .. hop<n+1>) goes with the next hops.
        std::map<std::string, std::string> expected;
        // At index 3, n is 7, so hop10, hop9 and hop8 are expected with the values v10, v9 and v8.
        // At index 0 the loop does not run and the request must carry no cookie at all.
        for (int k = 10; k > n; --k) expected["hop" + std::to_string(k)] = "v" + std::to_string(k);
        EXPECT_EQ(hop["cookies"].get<decltype(expected)>(), expected) << "hop " << i;
        if (i == 0) {
            EXPECT_EQ(recordedHeader(hop, "Referer"), "<absent>");
        } else {
            // Each hop must name the URL of the hop just before it, not the start of the chain. So
            // "previous" is compared first and only then moved on to the current URL; in the other
            // order each hop would be compared with itself.
            EXPECT_EQ(recordedHeader(hop, "Referer"), previous) << "hop " << i;
            previous = sites.origin("buff") + hop["target"].get<std::string>();
        }
    }
}

TEST(HttpClient, EleventhRedirectFails) {
    auto& sites = StandIn::shared();
    HttpClient client;
    Reply response = client.get(sites.origin("buff") + "/__test/chain?n=11&tag=eleven");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "stopped after 10 redirects");
    EXPECT_EQ(response.failure().kind, TransferErrorKind::TooManyRedirects);
    int sent = 0;
    for (const auto& request : sites.requests("buff", "/__test/chain")) {
        // The comparison gives a bool, which adds 1 for each request of this chain and 0 for those
        // of other tests.
        sent += request["query"].value("tag", "") == "eleven";
    }
    EXPECT_EQ(sent, 11);  // the first request and ten redirects; the eleventh is not followed
}

// The referer follows two rules. When a redirect goes from https to http, the URL just left is not
// passed on: the caller's own Referer is kept if there is one, and otherwise none is sent. When
// the scheme stays the same, the URL just left replaces even the caller's own Referer.
TEST(HttpClient, RefererOnSchemeChangeKeepsOnlyTheRequestsOwn) {
    auto& sites = StandIn::shared();
    struct Case {
        const char* label;
        std::string target;      // where the stand-in redirects to
        const char* ownReferer;  // nullptr: none set
        std::string expected;
    };
    const std::string from = sites.origin("buff") + "/__test/to?url=";
    std::vector<Case> cases = {
        {"https to http, own referer", sites.origin("plain") + "/__test/echo?case=1",
         "https://origin.example/", "https://origin.example/"},
        {"https to http, none", sites.origin("plain") + "/__test/echo?case=2", nullptr, "<absent>"},
        {"https to https", sites.origin("steam") + "/__test/echo?case=3", "https://origin.example/", ""},
    };
    HttpClient client;
    for (const auto& c : cases) {
        // The target is escaped so that its own "?" and "=" stay inside the url parameter. The
        // result is kept without the fragment because it is also the expected Referer of the last
        // case; that value is known only here, which is why the table leaves it empty.
        std::string start = from + escape(c.target);
        HeaderMap headers;
        if (c.ownReferer) headers["referer"] = c.ownReferer;
        Reply response = client.get(start + "#frag", headers);
        ASSERT_EQ(errorOf(response), "") << c.label;
        EXPECT_EQ(response->status, 200) << c.label;
        // Only the plain site is reached over http, so the scheme of the target tells which site's
        // record to read.
        std::string site = c.target.rfind("http://", 0) == 0 ? "plain" : "steam";
        auto landed = sites.last(site, "/__test/echo");
        // Cutting off the origin leaves path and query. The case number in the query also proves
        // that the record belongs to this round and not to an earlier one.
        EXPECT_EQ(landed["target"], c.target.substr(sites.origin(site).size())) << c.label;
        // Without a scheme change the referer is the URL we were sent on from (no fragment).
        EXPECT_EQ(recordedHeader(landed, "Referer"), c.expected.empty() ? start : c.expected) << c.label;
    }
}

// One redirect tests both directions: the answer from buff sets a cookie and sends the client on
// to steam. The steam request must not carry the cookie, and a later request of the same client to
// buff must, which shows that cookies on a redirect answer are stored and not only those of the
// final one.
TEST(HttpClient, CookiesSetByAResponseGoBackToTheirSiteOnly) {
    auto& sites = StandIn::shared();
    HttpClient client;
    std::string target = sites.origin("steam") + "/__test/echo?after=cookie";
    // The cookie text holds "=", ";" and spaces, and the target is a URL with a query, so both are
    // escaped to arrive as single parameters.
    Reply response =
        client.get(sites.origin("buff") + "/__test/to?cookie=" + escape("renewed=r1; Path=/; Max-Age=3600") +
                   "&url=" + escape(target));
    ASSERT_EQ(errorOf(response), "");
    EXPECT_TRUE(sites.last("steam", "/__test/echo")["cookies"].empty());
    ASSERT_TRUE(client.get(sites.origin("buff") + "/__test/echo?later=1"));
    auto later = sites.last("buff", "/__test/echo");
    EXPECT_EQ(later["cookies"], nlohmann::json({{"renewed", "r1"}}));
}

// Who names the encoding decides who unpacks. Without an Accept-Encoding from the caller the
// client asks for gzip and unpacks the answer itself; with one, it sends the caller's value and
// leaves the body alone. The caller's header name is recognised in lower case too.
TEST(HttpClient, AsksForGzipOnlyWhenTheRequestNamesNoEncoding) {
    auto& sites = StandIn::shared();
    HttpClient client;
    const std::string text = "压缩的正文 compressed body";
    const std::string url = sites.origin("buff") + "/__test/gzip?text=" + escape(text);

    Reply unpacked = client.get(url);
    ASSERT_EQ(errorOf(unpacked), "");
    EXPECT_EQ(unpacked->body, text);
    EXPECT_EQ(recordedHeader(sites.last("buff", "/__test/gzip"), "Accept-Encoding"), "gzip");

    Reply identity = client.get(url, {{"accept-encoding", "identity"}});
    ASSERT_EQ(errorOf(identity), "");
    EXPECT_EQ(identity->body, text);
    EXPECT_EQ(recordedHeader(sites.last("buff", "/__test/gzip"), "Accept-Encoding"), "identity");

    // A caller that asks for gzip itself gets the body as sent.
    Reply packed = client.get(url + "&always=1", {{"Accept-Encoding", "gzip"}});
    ASSERT_EQ(errorOf(packed), "");
    // The size is asserted before the two bytes are read, since an empty or one-byte body would
    // make the indexing below invalid.
    ASSERT_GE(packed->body.size(), 2u);
    // A gzip stream starts with the bytes 1f 8b. The casts are needed because a signed char
    // holding 0x8b is negative and would never equal the positive constant.
    EXPECT_EQ(static_cast<unsigned char>(packed->body[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed->body[1]), 0x8b);
}

// The limit is inclusive and is applied twice, to the bytes received and to the bytes after
// unpacking: 1048576 passes and 1048577 fails in both forms. Counting the received bytes alone
// would let a reply of 300 KB grow to 300 MiB in memory.
TEST(HttpClient, ReplyPastTheLimitReceivedOrUnpackedIsAFailedTransfer) {
    auto& sites = StandIn::shared();
    // The constructor argument is the limit in bytes: 1 << 20 is 1048576, the number that the
    // error message repeats.
    HttpClient client(1 << 20);
    struct Case {
        const char* label;
        const char* path;
        HeaderMap headers;
        bool passes;
        // Zero means that the size is not checked. The passing case that keeps its gzip form uses
        // this, because its packed size depends on the compressor.
        std::size_t bodySize = 0;
    } cases[] = {
        {"plain body of the limit", "/__test/bytes?n=1048576", {}, true, 1 << 20},
        {"plain body past it", "/__test/bytes?n=1048577", {}, false},
        {"gzip unpacking to the limit", "/__test/zeros?n=1048576", {}, true, 1 << 20},
        {"gzip unpacking past it", "/__test/zeros?n=1048577", {}, false},
        {"300 KB unpacking to 300 MiB", "/__test/zeros?n=314572800", {}, false},
        // A request that names its own encodings gets the body as sent: only the received bytes count.
        {"the same as sent", "/__test/zeros?n=314572800", {{"Accept-Encoding", "gzip"}}, true},
    };
    for (const Case& c : cases) {
        Reply response = client.get(sites.origin("float") + c.path, c.headers);
        if (c.passes) {
            ASSERT_EQ(errorOf(response), "") << c.label;
            EXPECT_EQ(response->status, 200) << c.label;
            if (c.bodySize != 0) {
                EXPECT_EQ(response->body.size(), c.bodySize) << c.label;
            }
        } else {
            ASSERT_FALSE(response) << c.label;
            EXPECT_EQ(response.error(), "the reply is larger than 1048576 bytes") << c.label;
            EXPECT_EQ(response.failure().kind, TransferErrorKind::TooLarge) << c.label;
        }
    }
}

// The body of a redirect is of no use to the caller, so its encoding must not be able to fail the
// transfer. The recorded echo request proves that the redirect was followed to its target.
TEST(HttpClient, RedirectBodyIsNeverUnpacked) {
    auto& sites = StandIn::shared();
    HttpClient client;
    const std::string echo = sites.origin("buff") + "/__test/echo?after=packed-redirect";
    Reply response = client.get(sites.origin("buff") + "/__test/to?gzipcut=10&url=" + escape(echo));
    ASSERT_EQ(errorOf(response), "");
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(sites.last("buff", "/__test/echo")["query"]["after"], "packed-redirect");
}

TEST(HttpClient, ConvertsDeclaredCharsetsToUtf8) {
    auto& sites = StandIn::shared();
    struct Case {
        const char* charset;
        const char* declare;
        const char* type;
        bool converted;
        // The default text contains simplified characters that Big5 cannot encode, so the big5
        // case brings its own text in traditional characters.
        const char* text = "饰品价格 price 128.5";
    } cases[] = {
        {"gbk", "header", "text/html", true},
        {"gb2312", "header", "application/json", true},
        {"gbk", "meta", "text/html", true},
        {"big5", "header", "text/plain", true, "飾品價格 price 128.5"},
        {"utf-16le", "bom", "text/html", true},
        {"utf-16be", "bom", "text/plain", true},
        {"utf-8", "header", "text/html", true},
        {"gbk", "none", "text/html", false},                   // nothing declared: bytes as sent
        {"gbk", "header", "application/octet-stream", false},  // not textual
    };
    HttpClient client;
    for (const auto& c : cases) {
        const std::string text = c.text;
        std::string url = sites.origin("buff") + "/__test/text?text=" + escape(text) +
                          "&charset=" + c.charset + "&declare=" + c.declare + "&type=" + escape(c.type);
        Reply response = client.get(url);
        ASSERT_EQ(errorOf(response), "") << c.charset << " " << c.declare;
        std::string expected = text;
        if (std::string(c.declare) == "meta")
            expected = std::string("<meta charset=\"") + c.charset + "\">" + text;
        if (c.converted) {
            EXPECT_EQ(response->body, expected) << c.charset << " " << c.declare << " " << c.type;
        } else {
            // Without conversion the body still holds GBK bytes, which cannot equal the UTF-8
            // text. It is enough to check that they differ.
            EXPECT_NE(response->body, expected) << c.charset << " " << c.declare << " " << c.type;
        }
    }
}

TEST(TextCharset, FindsTheDeclarationAndReplacesBadBytes) {
    // The quotes around the name are dropped and the name is lowered, so callers can compare the
    // result directly.
    EXPECT_EQ(declaredCharset("text/html; charset=\"GBK\"", ""), "gbk");
    EXPECT_EQ(declaredCharset(
                  "text/html",
                  "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"),
              "gb2312");
    // Only the beginning of a body is searched for a meta tag; the 1100 spaces push this one past
    // that part, and the result is empty as if nothing were declared.
    EXPECT_EQ(declaredCharset("text/html", std::string(1100, ' ') + "<meta charset=gbk>"), "");  // too late
    // FF FE is the byte order mark of UTF-16LE. The charset in the header wins over it.
    EXPECT_EQ(declaredCharset("text/html; charset=utf-8", "\xFF\xFE"), "utf-8");  // header first
    // C4 E3 is 你 in GBK and becomes E4 BD A0. The FF after it starts no valid character and
    // becomes one U+FFFD, so a bad byte costs only itself and not the whole body.
    EXPECT_EQ(toUtf8Body("text/plain; charset=gbk", "\xC4\xE3\xFF"), "\xE4\xBD\xA0\xEF\xBF\xBD");
    // With a charset name that no converter knows, the bytes are handed on unchanged instead of
    // failing.
    EXPECT_EQ(toUtf8Body("text/plain; charset=no-such-charset", "\xC4\xE3"), "\xC4\xE3");
    // A UTF-16 unit takes two bytes, so a single byte is a cut-off character and gives one U+FFFD
    // instead of vanishing.
    EXPECT_EQ(toUtf8Body("text/plain; charset=utf-16le", std::string("\x41", 1)), "\xEF\xBF\xBD");
}

// A failed Result means that no answer arrived. Error statuses such as 404 or 503 are successful
// transfers, so callers must look at the status themselves.
TEST(HttpClient, EveryStatusIsAnAnswer) {
    auto& sites = StandIn::shared();
    HttpClient client;
    for (int code : {201, 304, 403, 404, 429, 500, 503}) {
        Reply response = client.get(sites.origin("buff") + "/__test/status?code=" + std::to_string(code) +
                                    "&body=b" + std::to_string(code));
        ASSERT_EQ(errorOf(response), "") << code;
        EXPECT_EQ(response->status, code);
        // HTTP allows no body in a 304 answer, so the body sent for the other codes cannot be
        // expected there.
        if (code != 304) {
            EXPECT_EQ(response->body, "b" + std::to_string(code));
        }
    }
}

TEST(HttpClient, FailedTransferGivesTheSystemsTextAndAKind) {
    StandIn::shared();
    HttpClient client;
    // A reply first: a name that does not resolve is then that host's, not the network's.
    ASSERT_TRUE(client.get(StandIn::shared().origin("buff") + "/__test/echo"));
    struct Case {
        std::string url;
        TransferErrorKind kind;
    } cases[] = {
        {"https://127.0.0.1:1/", TransferErrorKind::Connection},  // nothing listens
        {"https:///no-host", TransferErrorKind::HostNotFound},    // read as the host "no-host"
        {"not a url", TransferErrorKind::Other},
        {"ftp://buff.163.localhost/", TransferErrorKind::Other},  // only http and https
    };
    for (const auto& c : cases) {
        Reply response = client.get(c.url);
        ASSERT_FALSE(response) << c.url;
        // The wording comes from the system or from libcurl and differs between platforms, so the
        // test only asks that there is some text. The kind is what code can rely on.
        EXPECT_NE(response.error(), "") << c.url;
        EXPECT_EQ(response.failure().kind, c.kind) << c.url << ": " << response.error();
    }
}

// libcurl's codes by kind; through a proxy whose tunnel is not open yet, a connection that fails is
// the proxy's.
TEST(CurlErrorKind, SortsLibcurlCodes) {
    using enum TransferErrorKind;
    struct Case {
        CURLcode code;
        TransferErrorKind direct;
        TransferErrorKind beforeTunnel;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, Timeout, Timeout},
        {CURLE_SSL_CONNECT_ERROR, Tls, Tls},
        {CURLE_PEER_FAILED_VERIFICATION, Tls, Tls},
        {CURLE_SSL_CACERT_BADFILE, Tls, Tls},
        {CURLE_SSL_INVALIDCERTSTATUS, Tls, Tls},
        {CURLE_SSL_CRL_BADFILE, Tls, Tls},
        {CURLE_COULDNT_RESOLVE_PROXY, Proxy, Proxy},
        {CURLE_PROXY, Proxy, Proxy},
        {CURLE_TOO_MANY_REDIRECTS, TooManyRedirects, TooManyRedirects},
        {CURLE_FILESIZE_EXCEEDED, TooLarge, TooLarge},
        {CURLE_COULDNT_CONNECT, Connection, Proxy},
        {CURLE_SEND_ERROR, Connection, Proxy},
        {CURLE_RECV_ERROR, Connection, Proxy},
        {CURLE_GOT_NOTHING, Connection, Proxy},
        {CURLE_PARTIAL_FILE, Connection, Proxy},
        {CURLE_HTTP2, Connection, Proxy},
        {CURLE_HTTP2_STREAM, Connection, Proxy},
        {CURLE_UNSUPPORTED_PROTOCOL, Other, Other},
        {CURLE_URL_MALFORMAT, Other, Other},
        {CURLE_WEIRD_SERVER_REPLY, Other, Other},
        {CURLE_BAD_CONTENT_ENCODING, Other, Other},
        {CURLE_OUT_OF_MEMORY, Other, Other},
        {CURLE_ABORTED_BY_CALLBACK, Other, Other},
        {CURLE_WRITE_ERROR, Other, Other},
    };
    for (const Case& c : cases) {
        // For the codes in the table, whether anything has answered before must make no
        // difference, so both values are tried. Only an unresolved host name depends on it, and
        // that is checked separately below.
        for (bool answered : {false, true}) {
            EXPECT_EQ(curlErrorKind(c.code, false, answered), c.direct) << curl_easy_strerror(c.code);
            EXPECT_EQ(curlErrorKind(c.code, true, answered), c.beforeTunnel)
                << curl_easy_strerror(c.code) << " (proxy)";
        }
    }
    // A name that does not resolve: the network's when nothing has answered yet, else the host's;
    // through a proxy that has not opened its tunnel, the proxy's.
    EXPECT_EQ(curlErrorKind(CURLE_COULDNT_RESOLVE_HOST, false, false), NoNetwork);
    // The same code gives another kind once something has answered: the network is then known to
    // work, so the name itself must be at fault.
    EXPECT_EQ(curlErrorKind(CURLE_COULDNT_RESOLVE_HOST, false, true), HostNotFound);
    EXPECT_EQ(curlErrorKind(CURLE_COULDNT_RESOLVE_HOST, true, false), Proxy);
    EXPECT_EQ(curlErrorKind(CURLE_COULDNT_RESOLVE_HOST, true, true), Proxy);
}

TEST(HttpClient, RefusesCertificatesOfUnknownIssuers) {
    auto& sites = StandIn::shared();
    // Without the extra bundle a client trusts only the system's CAs (the next test's reset puts
    // the settings' trust back).
    setTrustedCertificates({caBundleFile, ""});
    // A new client has no open connection to reuse, so the request needs a handshake of its own,
    // and that is where the certificate is checked.
    HttpClient client;
    Reply response = client.get(sites.origin("buff") + "/__test/echo?untrusted=1");
    ASSERT_FALSE(response);
    EXPECT_NE(response.error(), "");
    EXPECT_EQ(response.failure().kind, TransferErrorKind::Tls) << response.error();
}

// Revocation is checked best-effort (Schannel; OpenSSL ignores the bit), and nothing else is
// relaxed: no revocation switched off, no partial chains, no old-protocol work-arounds. That the
// chain is still verified shows in RefusesCertificatesOfUnknownIssuers.
TEST(HttpClient, TransfersCheckRevocationBestEffortOnly) {
    // The options are compared for equality and not tested for one bit, so any further option that
    // someone switches on fails here.
    EXPECT_EQ(transferTlsOptions(), CURLSSLOPT_REVOKE_BEST_EFFORT);
    auto& sites = StandIn::shared();
    HttpClient client;
    Reply response = client.get(sites.origin("buff") + "/__test/echo");
    ASSERT_EQ(errorOf(response), "");
    EXPECT_EQ(response->status, 200);
}

// A new TCP connection would normally come from another local port, so two requests with the same
// peer port went over one connection. The last two entries of the record are compared because
// other tests may have added earlier ones.
TEST(HttpClient, ReusesItsConnection) {
    auto& sites = StandIn::shared();
    HttpClient client;
    ASSERT_TRUE(client.get(sites.origin("float") + "/__test/echo?reuse=1"));
    ASSERT_TRUE(client.get(sites.origin("float") + "/__test/echo?reuse=2"));
    auto recorded = sites.requests("float", "/__test/echo");
    // The size must be checked first: it is unsigned, and subtracting 2 from a smaller value would
    // wrap round to a huge index.
    ASSERT_GE(recorded.size(), 2u);
    EXPECT_EQ(recorded[recorded.size() - 1]["peer_port"], recorded[recorded.size() - 2]["peer_port"]);
}

TEST(HttpClient, ConfiguredProxyCarriesSteamAndFloatButNotBuff) {
    auto& sites = StandIn::shared();
    const std::string proxy = sites.proxyUrl();  // http://127.0.0.1:PORT
    httpProxy = std::stoll(proxy.substr(proxy.rfind(':') + 1));
    setProxy();
    Reply steam = steamClient.get(sites.origin("steam") + "/__test/echo?via=proxy");
    Reply floatLookup = steamClient.get(sites.origin("float") + "/float?url=x");
    Reply buff = buffClient.get(sites.origin("buff") + "/__test/echo?via=direct");
    EXPECT_EQ(errorOf(steam), "");
    ASSERT_EQ(errorOf(floatLookup), "");
    EXPECT_EQ(floatLookup->status, 400);  // the stand-in's answer for an unknown link
    EXPECT_EQ(errorOf(buff), "");
    auto targets = sites.proxyTargets();
    auto hostPort = [](const std::string& origin) { return origin.substr(origin.find("://") + 3); };
    EXPECT_NE(std::find(targets.begin(), targets.end(), hostPort(sites.origin("steam"))), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), hostPort(sites.origin("float"))), targets.end());
    // This searches the proxy's whole record, not only the part from this test. A test that sends
    // buff requests through the same proxy before this one would make it fail.
    EXPECT_EQ(std::find(targets.begin(), targets.end(), hostPort(sites.origin("buff"))), targets.end());
    // Host and TLS name stay the site's own through the tunnel.
    EXPECT_EQ(recordedHeader(sites.last("steam", "/__test/echo"), "Host"), hostPort(sites.origin("steam")));
}

// The environment's no-proxy lists never send a request around a configured proxy, in whatever
// form and letter case they come.
TEST(HttpClient, ConfiguredProxyCarriesEveryRequestWhateverNoProxySays) {
    auto& sites = StandIn::shared();
    const std::string steamHost = sites.origin("steam").substr(sites.origin("steam").find("://") + 3);
    struct Case {
        const char* upper;  // NO_PROXY, nullptr: unset
        const char* lower;  // no_proxy
    } cases[] = {
        {"*", nullptr},
        {nullptr, "*"},
        {"steam.localhost", nullptr},
        {nullptr, ".localhost"},
        {"localhost,127.0.0.1,.localhost", "*"},
        {"", "steam.localhost"},
        {" * ", "localhost"},
    };
    int round = 0;
    // A null pointer leaves a variable unset, while "" sets it to an empty value, and the two are
    // different inputs. Even "*", which turns off an environment proxy for all hosts, must not
    // affect a proxy that was set explicitly.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upper ? c.upper : "(unset)") + " / " + (c.lower ? c.lower : "(unset)"));
        testing::ScopedEnvironment upper("NO_PROXY", c.upper), lower("no_proxy", c.lower);
        steamClient.reset();  // each round as a new run: the variables are read at the first request
        httpProxy = std::stoll(sites.proxyUrl().substr(sites.proxyUrl().rfind(':') + 1));
        setProxy();  // as the run does: the configured proxy on the Steam client
        // The record grows across rounds and tests, so the count before the requests is kept to
        // show that this round has added to it.
        std::size_t before = sites.proxyTargets().size();
        // The counter is raised here and only read for the second request, so both carry the
        // number of the same round.
        Reply steam =
            steamClient.get(sites.origin("steam") + "/__test/echo?noproxy=" + std::to_string(++round));
        // A client of its own too: a fresh connection must be set up through the proxy.
        HttpClient client;
        ASSERT_TRUE(client.setProxy(sites.proxyUrl()).ok());
        Reply fresh =
            client.get(sites.origin("steam") + "/__test/echo?noproxy=fresh" + std::to_string(round));
        EXPECT_EQ(errorOf(steam), "");
        EXPECT_EQ(errorOf(fresh), "");
        auto targets = sites.proxyTargets();
        ASSERT_GE(targets.size(), before + 1);
        EXPECT_EQ(targets.back(), steamHost);
    }
}

// The environment proxy follows only NO_PROXY-before-no_proxy, as read by the client itself.
TEST(HttpClient, EnvironmentNoProxyListsUpperCaseFirstOnly) {
    auto& sites = StandIn::shared();
    const std::string port = sites.origin("steam").substr(sites.origin("steam").rfind(':') + 1);
    const std::string target = "steam.standin.test:" + port;  // not loopback for the client
    struct Case {
        const char* upper;
        const char* lower;
        bool proxied;
    } cases[] = {
        {"other.example", "*", true},  // NO_PROXY decides; no_proxy is not read
        {"other.example", "steam.standin.test", true},
        {nullptr, "*", false},  // no NO_PROXY: no_proxy counts
        {"standin.test", nullptr, false},
        {nullptr, nullptr, true},
    };
    // The order of the cases matters. The first one goes through the proxy and gets an answer, and
    // the direct cases after it rely on that answer for the kind of their failure. A new client is
    // made in each round, so this knowledge outlives a single client.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upper ? c.upper : "(unset)") + " / " + (c.lower ? c.lower : "(unset)"));
        std::size_t before = sites.proxyTargets().size();
        // Starts as a failure so that the reply can be filled inside the inner block and checked
        // after it. The environment variables are restored at the end of that block, before any
        // assertion can leave the test.
        Reply response = TransferError{};
        {
            testing::ScopedEnvironment proxy("HTTPS_PROXY", sites.proxyUrl().c_str());
            testing::ScopedEnvironment upper("NO_PROXY", c.upper), lower("no_proxy", c.lower);
            HttpClient client;
            response = client.get("https://" + target + "/__test/echo?env=upper-first");
        }
        auto targets = sites.proxyTargets();
        if (c.proxied) {
            EXPECT_EQ(errorOf(response), "");
            // Exactly one more tunnel is expected, so a second attempt or a detour through the
            // proxy would show.
            ASSERT_EQ(targets.size(), before + 1);
            EXPECT_EQ(targets.back(), target);
        } else {
            // Direct: the name is unknown outside the proxy, so the request fails without it (a name
            // that does not resolve after the first case's reply: the host's, not the network's).
            ASSERT_FALSE(response);
            EXPECT_EQ(response.failure().kind, TransferErrorKind::HostNotFound) << response.error();
            // An unchanged count proves that the proxy was not even asked; the failure alone could
            // also have come from a proxy that refused.
            EXPECT_EQ(targets.size(), before);
        }
    }
}

// The 10-second limit counts the TLS handshake only: a proxy that takes 12 seconds to set up its
// tunnel delays the request but does not fail it.
TEST(HttpClient, SlowProxyTunnelIsNoTlsHandshakeTimeout) {
    auto& sites = StandIn::shared();
    HttpClient client;
    ASSERT_TRUE(client.setProxy(sites.slowProxyUrl()).ok());
    Reply response = client.get(sites.origin("steam") + "/__test/echo?via=slow-proxy");
    ASSERT_EQ(errorOf(response), "");
    // A full answer after the slow tunnel is the proof: if the wait counted towards the handshake
    // limit, the request would have ended in a timeout. The test itself takes as long as the proxy
    // does.
    EXPECT_EQ(response->status, 200);
}

TEST(HttpClient, ProxyThatIsDownOrRefusesTheTunnelFailsEveryRequest) {
    auto& sites = StandIn::shared();
    HttpClient client;
    // Nothing listens on this port. Setting the proxy still succeeds, because only the form of the
    // URL is checked then and no connection is tried before the first request.
    ASSERT_TRUE(client.setProxy("http://127.0.0.1:1").ok());
    Reply response = client.get(sites.origin("steam") + "/__test/echo?via=dead-proxy");
    ASSERT_FALSE(response);
    EXPECT_NE(response.error(), "");
    EXPECT_EQ(response.failure().kind, TransferErrorKind::Proxy) << response.error();
    // A proxy that cannot reach the site refuses the tunnel: the proxy's failure too. Once the
    // tunnel is open, a connection that breaks is the site's.
    HttpClient throughProxy;
    ASSERT_TRUE(throughProxy.setProxy(sites.proxyUrl()).ok());
    Reply refused = throughProxy.get("https://steam.localhost:1/__test/echo?via=refusing-proxy");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().kind, TransferErrorKind::Proxy) << refused.error();
    // The same client can reach steam through this proxy, so the tunnel opens and the break comes
    // after it. The failure must then be of the kind Connection, where the two before it were of
    // the kind Proxy.
    Reply cut = throughProxy.get(sites.origin("steam") + "/__test/reset");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.failure().kind, TransferErrorKind::Connection) << cut.error();
    // A port beyond the range is taken as given, and then requests fail.
    HttpClient outOfRange;
    EXPECT_TRUE(outOfRange.setProxy("http://127.0.0.1:70000").ok());
    EXPECT_FALSE(outOfRange.get(sites.origin("steam") + "/__test/echo?via=bad-port"));
}

// A cookie value with bytes that may not be sent loses them on every request, and each such request
// gives one warning line on standard error, written by fetch(), not by the client; also for a
// transfer that fails in the end.
TEST(Fetch, WritesTheCookieWarningOfEveryRequestToStandardError) {
    auto& sites = StandIn::shared();
    HttpClient client;
    Cookie cookie;
    cookie.name = "sid";
    cookie.value = "a;b\xe4";
    client.cookieStore().setCookies(sites.origin("buff"), {cookie}, static_cast<std::time_t>(unixSeconds()));
    const std::string line = "cookie: invalid bytes dropped from the value of cookie sid\n";
    struct Case {
        const char* path;
        bool answered;
        // A chain with n=2 makes three requests, the first and two redirects. With n=11 eleven are
        // sent before the client gives up, and their warnings must appear although the transfer
        // fails.
        int requests;  // each hop of a redirect is a request
    } cases[] = {
        {"/__test/echo?warn=1", true, 1},
        {"/__test/chain?n=2&tag=warned", true, 3},
        {"/__test/chain?n=11&tag=warned-too-far", false, 11},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        Reply response = fetch(client, sites.origin("buff") + c.path);
        std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<bool>(response), c.answered) << c.path;
        std::string expected;
        // The same line is expected once per request, with nothing in between and no merging of
        // repeats.
        for (int i = 0; i < c.requests; ++i) expected += line;
        EXPECT_EQ(written, expected) << c.path;
        // fetch() has to take the warnings out of the client when it writes them, or they would be
        // written again after the next request.
        EXPECT_TRUE(client.takeWarnings().empty()) << c.path;
    }
    // From "a;b" and the byte E4, the semicolon and the last byte are dropped, which leaves "ab".
    // The chain cases use another path, so the last echo request is still the one from the first
    // case.
    EXPECT_EQ(sites.last("buff", "/__test/echo")["cookies"], nlohmann::json({{"sid", "ab"}}));

    // The client itself writes nothing: its warnings wait to be taken.
    ::testing::internal::CaptureStderr();
    Reply direct = client.get(sites.origin("buff") + "/__test/echo?warn=2");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(errorOf(direct), "");
    // The client stores its warnings without a line break, and fetch() adds it on writing, so the
    // last character of the expected line is cut off here.
    EXPECT_EQ(client.takeWarnings(), std::vector<std::string>{line.substr(0, line.size() - 1)});
    // Taking the warnings also empties the list, so a second call gives nothing.
    EXPECT_TRUE(client.takeWarnings().empty());
}

TEST(HttpClient, InvalidProxyUrlIsRefusedAndTheChoiceStays) {
    auto& sites = StandIn::shared();
    HttpClient client;
    ASSERT_TRUE(client.setProxy("http://127.0.0.1:1").ok());  // down: every request would fail
    // The three URLs fail for different reasons: a space in the host, no scheme, and an empty
    // host. The message repeats the URL exactly as it was given.
    for (const char* bad : {"http://bad host:80", "127.0.0.1:7890", "http://:80"}) {
        Status set = client.setProxy(bad);
        ASSERT_FALSE(set.ok()) << bad;
        EXPECT_EQ(set.error(), "invalid proxy URL \"" + std::string(bad) + "\"");
    }
    // This failure is the proof that the first choice is still in force. Had a refused URL cleared
    // the proxy, the request would have gone out directly and succeeded.
    EXPECT_FALSE(client.get(sites.origin("steam") + "/__test/echo?via=kept"));
    // reset() drops the proxy with everything else.
    client.reset();
    EXPECT_EQ(errorOf(client.get(sites.origin("steam") + "/__test/echo?via=reset")), "");
}

// The proxy in the environment is dead, so success can only mean a direct connection. Names ending
// in ".localhost" count as loopback for this rule. A proxy set through setProxy() has no such
// exception and carries them.
TEST(HttpClient, EnvironmentProxyNeverServesLoopback) {
    auto& sites = StandIn::shared();
    testing::ScopedEnvironment proxy("HTTPS_PROXY", "http://127.0.0.1:1");  // would fail if used
    HttpClient client;
    Reply response = client.get(sites.origin("steam") + "/__test/echo?env=loopback");
    ASSERT_EQ(errorOf(response), "");
    EXPECT_EQ(response->status, 200);
}

TEST(EnvironmentProxy, ChoosesBySchemeAndHonoursNoProxy) {
    EnvironmentProxy environment{"http://hp:3128", "hsp:8080", ""};
    struct Case {
        const char* noProxy;
        const char* scheme;
        const char* host;
        const char* port;
        const char* expected;
    } cases[] = {
        {"", "https", "example.com", "443", "http://hsp:8080"},
        {"", "http", "example.com", "80", "http://hp:3128"},
        {"", "ftp", "example.com", "21", ""},
        {"", "https", "localhost", "443", ""},
        {"", "https", "buff.163.localhost", "443", ""},
        {"", "https", "127.0.0.9", "443", ""},
        {"", "https", "[::1]", "443", ""},
        {"*", "https", "example.com", "443", ""},
        {"example.com", "https", "example.com", "443", ""},
        {"example.com", "https", "api.example.com", "443", ""},
        {".example.com", "https", "example.com", "443", "http://hsp:8080"},
        {".example.com", "https", "api.example.com", "443", ""},
        {"*.example.com", "https", "api.example.com", "443", ""},
        {"ample.com", "https", "example.com", "443", "http://hsp:8080"},
        {" Example.COM ,other", "https", "example.com", "443", ""},
        {"example.com:8443", "https", "example.com", "443", "http://hsp:8080"},
        {"example.com:443", "https", "example.com", "443", ""},
        {"10.0.0.0/8", "https", "10.1.2.3", "443", ""},
        {"10.0.0.0/8", "https", "11.1.2.3", "443", "http://hsp:8080"},
        {"10.0.0.0/x", "https", "10.1.2.3", "443", "http://hsp:8080"},
        {"192.168.1.5", "https", "192.168.1.5", "443", ""},
        {"2001:db8::/32", "https", "[2001:db8::1]", "443", ""},
    };
    for (const auto& c : cases) {
        environment.noProxy = c.noProxy;
        EXPECT_EQ(environmentProxyFor(environment, c.scheme, c.host, c.port), c.expected)
            << c.noProxy << " " << c.scheme << "://" << c.host << ":" << c.port;
    }
}

}  // namespace
}  // namespace skinprofit
