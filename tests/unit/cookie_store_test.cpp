/*
 * Checks how CookieStore accepts, orders, expires and sends cookies, and how parseUrl and
 * isIpAddress read addresses. Cookies go in through setCookies, tied to an origin, or through
 * learnFromResponse, which takes raw Set-Cookie lines and the URL that sent them; they are
 * observed through cookieHeader, whose result carries the header text and an optional warning. The
 * current time is an argument of these calls, so the expiry tests move the clock by adding seconds
 * instead of waiting. Much of the coverage sits in tables whose failure messages name the row.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/net/cookie_store.h"
#include "platform/net/url_parts.h"

namespace skinprofit {
namespace {

// 2023-11-14 22:13:20 UTC. The expiry tests rely on where it lies: after the Expires dates of
// 1970, which must delete or lose to Max-Age, and before 2025-01-01, which must still be in the
// future.
constexpr std::time_t kNow = 1'700'000'000;

// Members of Cookie other than these four texts keep their defaults. An empty domain makes the
// cookie host-only, and an empty path is stored as "/", so the short form record(name, value)
// reaches all paths of the one host.
Cookie record(std::string name, std::string value, std::string domain = "", std::string path = "") {
    Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    return c;
}

// The domain is judged twice: against the origin when the cookie is stored, and against the
// request host when it is sent. A refused cookie and a stored one that does not match both give an
// empty header, so the steam.163.com case has two rows, one asking that host and one asking the
// origin's own.
TEST(CookieStore, StoringAndMatchingRules) {
    struct Case {
        const char* what;
        const char* origin;
        const char* domain;
        const char* path;
        const char* request;
        bool sent;
    } cases[] = {
        // Browser exports of host-only cookies name the host itself: a domain cookie for it.
        {"host as domain", "https://buff.163.com", "buff.163.com", "/", "https://buff.163.com/api/market",
         true},
        {"host as domain reaches sub-host", "https://buff.163.com", "buff.163.com", "/",
         "https://x.buff.163.com/", true},
        {"host as domain not the parent", "https://buff.163.com", "buff.163.com", "/", "https://163.com/",
         false},
        {"parent with dot", "https://buff.163.com", ".163.com", "/", "https://buff.163.com/", true},
        {"parent with dot, sibling request", "https://buff.163.com", ".163.com", "/", "https://mail.163.com/",
         true},
        {"parent with dot, bare parent", "https://buff.163.com", ".163.com", "/", "https://163.com/", true},
        {"sibling host refused", "https://buff.163.com", "steam.163.com", "/", "https://steam.163.com/",
         false},
        {"sibling host refused (own host)", "https://buff.163.com", "steam.163.com", "/",
         "https://buff.163.com/", false},
        {"empty domain is host-only", "https://buff.163.com", "", "/", "https://buff.163.com/", true},
        {"host-only not for sub-host", "https://buff.163.com", "", "/", "https://x.buff.163.com/", false},
        {"two leading dots refused", "https://buff.163.com", "..163.com", "/", "https://buff.163.com/",
         false},
        {"lone dot refused", "https://buff.163.com", ".", "/", "https://buff.163.com/", false},
        {"trailing dot refused", "https://buff.163.com", "163.com.", "/", "https://buff.163.com/", false},
        {"capitals folded", "https://buff.163.com", ".BUFF.163.COM", "/", "https://buff.163.com/", true},
        {"non-ASCII refused", "https://buff.163.com", "b\xc3\xbc.163.com", "/", "https://buff.163.com/",
         false},
        {"control byte refused", "https://buff.163.com", "buff.163.com\x01", "/", "https://buff.163.com/",
         false},
        {"unrelated domain refused", "https://buff.163.com", "example.com", "/", "https://example.com/",
         false},
        {"suffix without dot refused", "https://buff.163.com", "ff.163.com", "/", "https://buff.163.com/",
         false},
        // No public-suffix list: "com" is accepted, but cookies stay filed under the site.
        {"top-level domain accepted", "https://buff.163.com", "com", "/", "https://www.163.com/", true},
        {"filed under last two labels", "https://buff.163.com", "com", "/", "https://other.com/", false},
        {"other site never", "https://steamcommunity.com", "steamcommunity.com", "/",
         "https://api.csgofloat.com/float", false},
        {"request host case", "https://buff.163.com", "", "/", "https://BUFF.163.com/", true},
        {"request with port", "https://buff.localhost:8443", "", "/", "https://buff.localhost:8443/x", true},
        {"scheme plays no part", "https://buff.163.com", "", "/", "http://buff.163.com/", true},
        {"address as domain", "https://127.0.0.1:9000", "127.0.0.1", "/", "https://127.0.0.1:9000/", true},
        {"address suffix refused", "https://127.0.0.1:9000", "0.0.1", "/", "https://127.0.0.1/", false},
        {"/market path, history", "https://steamcommunity.com", ".steamcommunity.com", "/market",
         "https://steamcommunity.com/market/myhistory/render/?query=&start=0", true},
        {"/market path, key page", "https://steamcommunity.com", ".steamcommunity.com", "/market",
         "https://steamcommunity.com/dev/apikey", false},
        {"/market path, exact", "https://steamcommunity.com", "", "/market",
         "https://steamcommunity.com/market", true},
        {"/market path, longer name", "https://steamcommunity.com", "", "/market",
         "https://steamcommunity.com/marketplace", false},
        {"/market/ path, prefix", "https://steamcommunity.com", "", "/market/",
         "https://steamcommunity.com/market/x", true},
        {"/market path, query only", "https://steamcommunity.com", "", "/market",
         "https://steamcommunity.com/?market", false},
        {"relative path becomes /", "https://steamcommunity.com", "", "market",
         "https://steamcommunity.com/dev", true},
        {"empty path becomes /", "https://steamcommunity.com", "", "", "https://steamcommunity.com/dev",
         true},
        {"fragment ignored", "https://buff.163.com", "", "/goods", "https://buff.163.com/?from=market#/goods",
         false},
        {"fragment ignored, match", "https://buff.163.com", "", "/goods", "https://buff.163.com/goods?x#/a",
         true},
    };
    for (const auto& c : cases) {
        // A new store for each row, so a cookie accepted by an earlier row cannot turn up in a
        // later header.
        CookieStore store;
        store.setCookies(c.origin, {record("n", "v", c.domain, c.path)}, kNow);
        EXPECT_EQ(store.cookieHeader(c.request, kNow).value, c.sent ? "n=v" : "") << c.what;
    }
}

// Six records become four cookies. The values 1, 9 and 8 all belong to (steamcommunity.com, /, a),
// and each replaces the one before in the first record's place. That is why a=8 comes ahead of c=3
// although it was the last record given, while b=2 and a=7 lead through their longer path.
TEST(CookieStore, OrderIsLongerPathThenStorageAndDuplicatesKeepTheirPlace) {
    CookieStore store;
    const char* origin = "https://steamcommunity.com";
    store.setCookies(
        origin,
        {record("a", "1", "steamcommunity.com", "/"), record("b", "2", "steamcommunity.com", "/market"),
         record("c", "3", "steamcommunity.com", "/"), record("a", "9", "steamcommunity.com", "/"),
         // Same name but another path (or another domain form) is another cookie.
         record("a", "7", "steamcommunity.com", "/market"), record("a", "8", "", "/")},
        kNow);
    // Host-only and domain cookie for the host share the identity (domain, path, name).
    EXPECT_EQ(store.cookieHeader("https://steamcommunity.com/market/myhistory", kNow).value,
              "b=2; a=7; a=8; c=3");
    // /dev/apikey is not below /market, so the two cookies with that path drop out and the others
    // keep their order.
    EXPECT_EQ(store.cookieHeader("https://steamcommunity.com/dev/apikey", kNow).value, "a=8; c=3");
    EXPECT_EQ(store.size(), 4u);

    // Cookies a response sets later follow the imported ones of the same path length.
    store.learnFromResponse("https://steamcommunity.com/dev/apikey", {"d=4; Path=/", "c=5; Path=/"}, kNow);
    // c=5 replaces c=3 where it stood, while d is new and goes to the end, although the response
    // listed d first.
    EXPECT_EQ(store.cookieHeader("https://steamcommunity.com/", kNow).value, "a=8; c=5; d=4");
}

// Semicolon, backslash, double quote, control and non-ASCII bytes are removed from a value, and a
// space or comma in what remains puts it in quotes. For example "a\x01 b" first becomes "a b" and
// is then quoted. Names are treated differently: CR and LF each turn into "-", and nothing is
// reported.
TEST(CookieStore, HeaderFormDropsBadValueBytesWithOneWarningThatHidesTheValue) {
    struct Case {
        const char* name;
        const char* value;
        const char* sent;
        // True only when bytes of the value were dropped; quoting a value or changing a name does
        // not count.
        bool warned;
    } cases[] = {
        {"plain", "abc", "plain=abc", false},
        {"spaced", "a b", "spaced=\"a b\"", false},
        {"comma", "a,b", "comma=\"a,b\"", false},
        {"semi", "se;cr\\et", "semi=secret", true},
        {"quote", "x\"y", "quote=xy", true},
        {"utf8",
         "\xe4\xb8\xad"
         "A",
         "utf8=A", true},
        {"ctl", "a\tb\x7f", "ctl=ab", true},
        {"spaced after drop", "a\x01 b", "spaced after drop=\"a b\"", true},
        {"li\r\nne", "v", "li--ne=v", false},
        {"", "v", "=v", false},
        {"empty", "", "empty=", false},
    };
    for (const auto& c : cases) {
        CookieStore store;
        store.setCookies("https://buff.163.com", {record(c.name, c.value)}, kNow);
        // Only one stderr capture may be active at a time, so each row must collect its own below
        // before the next begins. Storing the cookie happens before the capture, so just the
        // building of the header is watched.
        testing::internal::CaptureStderr();
        CookieHeader header = store.cookieHeader("https://buff.163.com/", kNow);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;  // the store prints nothing
        EXPECT_EQ(header.value, c.sent) << c.name;
        if (c.warned) {
            // The whole text is compared, so a warning that also quoted the value would fail here.
            EXPECT_EQ(header.warning,
                      "cookie: invalid bytes dropped from the value of cookie " + std::string(c.name))
                << c.name;
        } else {
            // No warning means an empty optional, not an empty string.
            EXPECT_EQ(header.warning, std::nullopt) << c.name;
        }
    }

    // Several bad values in one request give one warning, naming each cookie by its printable bytes.
    CookieStore store;
    store.setCookies("https://buff.163.com", {record("a", "s;1"), record("b\x01", "s\"2"), record("c", "3")},
                     kNow);
    CookieHeader header = store.cookieHeader("https://buff.163.com/", kNow);
    // The control byte stays in the name that is sent; only the warning shows it as "?".
    EXPECT_EQ(header.value, "a=s1; b\x01=s2; c=3");
    // c is not listed because its value lost nothing.
    EXPECT_EQ(header.warning, "cookie: invalid bytes dropped from the value of cookie a, b?");
}

// The parser reports what the line says and needs neither URL nor time: a leading dot stays in the
// domain, and a missing path stays empty for the storing step to fill. Only the first "="
// separates name from value, so "a=b=c" gives a and "b=c". A line without a name is rejected, but
// an unreadable Max-Age or Expires costs only that attribute.
TEST(CookieStore, ParsesSetCookieLines) {
    struct Case {
        const char* line;
        // When false, the columns after it are not looked at.
        bool valid;
        const char* name;
        const char* value;
        const char* domain;
        const char* path;
        // Seconds since the epoch. Expires and Max-Age are reported side by side; which of them
        // wins is settled when the cookie is stored.
        std::optional<std::time_t> expires;
        // Negative numbers are kept, a number too large is held at the maximum of long long, and a
        // plus sign or trailing letters leave it empty.
        std::optional<long long> maxAge;
        bool secure;
    } cases[] = {
        {"session=abc", true, "session", "abc", "", "", {}, {}, false},
        {" session = abc ; Path=/market ; Domain=.steamcommunity.com; Secure; HttpOnly",
         true,
         "session",
         "abc",
         ".steamcommunity.com",
         "/market",
         {},
         {},
         true},
        {"q=\"quoted value\"", true, "q", "quoted value", "", "", {}, {}, false},
        {"e=; Max-Age=0", true, "e", "", "", "", {}, 0, false},
        {"m=1; max-age=60; expires=Thu, 01 Jan 1970 00:00:10 GMT", true, "m", "1", "", "", 10, 60, false},
        {"m=1; Max-Age=-5", true, "m", "1", "", "", {}, -5, false},
        {"m=1; Max-Age=+5", true, "m", "1", "", "", {}, {}, false},
        {"m=1; Max-Age=5s", true, "m", "1", "", "", {}, {}, false},
        {"m=1; Max-Age=99999999999999999999999",
         true,
         "m",
         "1",
         "",
         "",
         {},
         std::numeric_limits<long long>::max(),
         false},
        {"m=1; Expires=not a date", true, "m", "1", "", "", {}, {}, false},
        {"m=1; Domain=", true, "m", "1", "", "", {}, {}, false},
        {"m=1; Path=/a; Path=/b", true, "m", "1", "", "/b", {}, {}, false},
        {"a=b=c", true, "a", "b=c", "", "", {}, {}, false},
        {"noequals", false, "", "", "", "", {}, {}, false},
        {"=novalue", false, "", "", "", "", {}, {}, false},
        {"", false, "", "", "", "", {}, {}, false},
        {"; a=b", false, "", "", "", "", {}, {}, false},
    };
    for (const auto& c : cases) {
        auto cookie = CookieStore::parseSetCookie(c.line);
        // A mismatch ends the test here, so the skip below is reached only by lines that are meant
        // to be invalid, and the cookie is never read when there is none.
        ASSERT_EQ(cookie.has_value(), c.valid) << c.line;
        if (!cookie) continue;
        EXPECT_EQ(cookie->name, c.name) << c.line;
        EXPECT_EQ(cookie->value, c.value) << c.line;
        EXPECT_EQ(cookie->domain, c.domain) << c.line;
        EXPECT_EQ(cookie->path, c.path) << c.line;
        EXPECT_EQ(cookie->expires, c.expires) << c.line;
        // Comparing optionals keeps "Max-Age=0", which deletes, apart from no Max-Age at all.
        EXPECT_EQ(cookie->maxAge, c.maxAge) << c.line;
        EXPECT_EQ(cookie->secure, c.secure) << c.line;
    }
}

TEST(CookieStore, ResponseCookiesLapseAndDelete) {
    // The default path would come from this long URL path, so the lines below give Path=/ to
    // address the same cookie as the import.
    const char* url = "https://steamcommunity.com/market/myhistory/render/";
    {
        CookieStore store;
        store.setCookies("https://steamcommunity.com",
                         {record("sessionid", "old", "steamcommunity.com", "/")}, kNow);
        // Renewed by a response: same identity, new value.
        store.learnFromResponse(url, {"sessionid=new; Domain=steamcommunity.com; Path=/"}, kNow);
        EXPECT_EQ(store.cookieHeader(url, kNow).value, "sessionid=new");
        // An expiry in the past deletes.
        store.learnFromResponse(
            url, {"sessionid=; Domain=steamcommunity.com; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
            kNow);
        EXPECT_EQ(store.cookieHeader(url, kNow).value, "");
        // The entry itself is gone, not merely left out of the header.
        EXPECT_EQ(store.size(), 0u);
    }
    {
        CookieStore store;
        // Max-Age: sent until the second it lapses; Max-Age wins over Expires; Max-Age=0 deletes.
        store.learnFromResponse(
            url,
            {"short=1; Path=/; Max-Age=60",
             "both=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:10 GMT; Max-Age=100", "gone=1; Path=/"},
            kNow);
        store.learnFromResponse(url, {"gone=x; Path=/; Max-Age=0"}, kNow);
        // The last second of short, which lapses at kNow + 60. both is present because its Max-Age
        // of 100 overrides an Expires in 1970.
        EXPECT_EQ(store.cookieHeader(url, kNow + 59).value, "short=1; both=1");
        // The lapse moment itself is already too late: a cookie is sent only while the time is
        // below it.
        EXPECT_EQ(store.cookieHeader(url, kNow + 60).value, "both=1");
        EXPECT_EQ(store.cookieHeader(url, kNow + 100).value, "");
    }
    {
        CookieStore store;
        // A future Expires is kept until then; a huge Max-Age does not overflow into the past.
        store.learnFromResponse(url,
                                {"later=1; Path=/; Expires=Wed, 01 Jan 2025 00:00:00 GMT",
                                 "forever=1; Path=/; Max-Age=99999999999999999999"},
                                kNow);
        // One second before 2025-01-01 00:00:00 UTC, which is 1735689600.
        EXPECT_EQ(store.cookieHeader(url, 1735689599).value, "later=1; forever=1");
        // The parsed Max-Age is already the largest long long, so adding it to the current time
        // needs a limit; a wrapped sum would make this cookie look long expired.
        EXPECT_EQ(store.cookieHeader(url, 1735689600).value, "forever=1");
    }
}

TEST(CookieStore, ResponseCookieDefaultsAndSecurity) {
    CookieStore store;
    // Without a usable Path the cookie gets the directory of the URL's path, here /a/b, with the
    // query ignored. This differs from setCookies, where a relative path becomes "/". The foreign
    // domain and the line without "=" are left out without affecting their neighbours.
    store.learnFromResponse("https://h.localhost/a/b/c?x=1",
                            {"dir=1", "root=2; Path=/", "rel=3; Path=rel", "sec=4; Secure; Path=/",
                             "foreign=5; Domain=other.localhost", "garbage"},
                            kNow);
    // dir and rel have the longer path /a/b and so go first, although root was stored between
    // them.
    EXPECT_EQ(store.cookieHeader("https://h.localhost/a/b/x", kNow).value, "dir=1; rel=3; root=2; sec=4");
    EXPECT_EQ(store.cookieHeader("https://h.localhost/a", kNow).value, "root=2; sec=4");
    // Secure cookies from responses stay on https.
    EXPECT_EQ(store.cookieHeader("http://h.localhost/", kNow).value, "root=2");
    EXPECT_EQ(store.cookieHeader("https://other.localhost/", kNow).value, "");
    // dir and rel are still stored, but their path does not cover "/", which leaves root and sec.
    EXPECT_EQ(store.cookiesFor("https://h.localhost/", kNow).size(), 2u);
}

// Feeds generated text to the parser, the storage and the header builder; apart from the last
// check, it passes by running to the end.
TEST(CookieStore, HostileSetCookieLinesAndUrlsAreHarmless) {
    CookieStore store;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same input in each
    // run, so a failure can be repeated.
    unsigned state = 99;
    auto next = [&state] {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after a short
        // cycle.
        return static_cast<char>((state >> 16) & 0xFF);
    };
    // Fragments of cookie syntax. Random bytes alone would seldom spell an attribute name, and its
    // parsing would hardly be reached.
    const char* pieces[] = {
        "=", ";", " Domain=", " Path=", " Max-Age=", " Expires=", "/", ".", "a", "9", ":"};
    for (int line = 0; line < 500; ++line) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            char c = next();
            // Odd bytes choose a fragment and even bytes are added as they are, NUL included. For
            // example 35 is odd and 35 % 11 = 2, which adds " Domain=".
            text += (c & 1) ? std::string(pieces[static_cast<unsigned char>(c) % std::size(pieces)])
                            : std::string(1, c);
        }
        // Each of the 40 steps adds at least one byte, so the text is long enough for both cuts
        // and substr cannot throw.
        std::string url = "https://" + text.substr(0, 10) + "/" + text.substr(10, 10);
        store.learnFromResponse(url, {text}, kNow);
        // The generated URL may not parse, so the same line is also given with a valid one.
        store.learnFromResponse("https://h.localhost/", {text}, kNow);
        (void)store.cookieHeader(url, kNow);
        (void)store.cookieHeader("https://h.localhost/", kNow);
    }
    // Shows that some of the generated lines were really stored; otherwise a store that refused
    // everything would pass too.
    EXPECT_GT(store.size(), 0u);
}

// The host comes out in lower case and an IPv6 host without its brackets, a missing port is filled
// in from the scheme, an empty path becomes "/", and "/a/../b" is resolved to "/b".
TEST(Url, ParsesAbsoluteUrlsOnly) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
        // The URL without user name, password and fragment, but with its query, a port that was
        // given and the IPv6 brackets. nullptr leaves it unchecked for that row.
        const char* referer;
    } cases[] = {
        {"https://Buff.163.com/goods/1?from=market#tab", "https", "buff.163.com", "443", "/goods/1", nullptr},
        {"HTTP://user:pw@h.localhost:8443/x?q=1#f", "http", "h.localhost", "8443", "/x",
         "http://h.localhost:8443/x?q=1"},
        {"https://[::1]:9/x", "https", "::1", "9", "/x", "https://[::1]:9/x"},
        {"https://h#frag/x", "https", "h", "443", "/", "https://h/"},
        {"https://h/a/../b", "https", "h", "443", "/b", "https://h/b"},
    };
    for (const auto& c : cases) {
        Result<Url> url = parseUrl(c.url);
        // Stops the test before the members of a failed result are read.
        ASSERT_TRUE(url.ok()) << c.url << ": " << url.error();
        EXPECT_EQ(url->scheme, c.scheme) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->path, c.path) << c.url;
        if (c.referer != nullptr) {
            EXPECT_EQ(url->referer, c.referer) << c.url;
        }
    }
    // In turn: nothing at all, no scheme, an unclosed bracket, a space in the host, and a port
    // above 65535.
    for (const char* bad : {"", "bare.host:80/p", "https://[::1", "https://a b/", "https://h:99999/"}) {
        Result<Url> url = parseUrl(bad);
        ASSERT_FALSE(url.ok()) << bad;
        EXPECT_EQ(url.error(), "invalid URL \"" + std::string(bad) + "\"");
    }
    EXPECT_TRUE(isIpAddress("127.0.0.1"));
    // IPv6 is given without brackets, the form in which parseUrl returns such a host.
    EXPECT_TRUE(isIpAddress("::1"));
    // A part may be at most 255, and the two lines below show that there must be exactly four.
    EXPECT_FALSE(isIpAddress("256.0.0.1"));
    EXPECT_FALSE(isIpAddress("1.2.3"));
    EXPECT_FALSE(isIpAddress("1.2.3.4.5"));
    EXPECT_FALSE(isIpAddress("buff.163.com"));
}

}  // namespace
}  // namespace skinprofit
