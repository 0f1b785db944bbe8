// What the HTTP client sends on each hop and which replies it follows, without any server: the
// header checks, the credentials that stay within the first host's domain, each hop's Referer and
// Cookie header, and the redirect limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/redirect_policy.h"
#include "platform/net/url_parts.h"
#include "test_support.h"

namespace skinprofit {
namespace {

Url urlOf(const std::string& text) {
    Result<Url> url = parseUrl(text);
    EXPECT_TRUE(url.ok()) << text;
    return url ? *url : Url{};
}

std::string kindOf(const TransferError& error) {
    return std::string(testing::transferErrorKindName(error.kind));
}

TEST(HeaderChecks, NamesAreTokensAndValuesStayOnTheirLine) {
    struct Case {
        const char* text;
        bool name;
        bool value;
    } cases[] = {
        {"X-Requested-With", true, true},
        {"!#$%&'*+-.^_`|~09azAZ", true, true},
        {"", false, true},
        {"bad name", false, true},
        {"a:b", false, true},
        {"(x)", false, true},
        {"a\"b", false, true},
        {"a\tb", false, true},
        {"caf\xc3\xa9", false, true},  // UTF-8 in a value passes as it is
        {"a\r\nX-Injected: 1", false, false},
        {"a\nb", false, false},
        {"a\x01", false, false},
        {"a\x7f", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validHeaderName(c.text), c.name) << ::testing::PrintToString(c.text);
        EXPECT_EQ(validHeaderValue(c.text), c.value) << ::testing::PrintToString(c.text);
    }
}

TEST(HeaderChecks, RequestHeadersAreCanonicalAndTheFirstBadOneIsRefused) {
    Result<HeaderList, TransferError> headers = requestHeaders(
        {{"accept", "late"}, {"Accept", "early"}, {"x-requested-with", "XMLHttpRequest"}, {"empty", ""}});
    ASSERT_TRUE(headers) << headers.error();
    // The map gives "Accept" before "accept": the later value wins, in the earlier's place.
    EXPECT_EQ(*headers,
              (HeaderList{{"Accept", "late"}, {"Empty", ""}, {"X-Requested-With", "XMLHttpRequest"}}));

    struct Case {
        HeaderMap headers;
        const char* error;
    } refused[] = {
        {{{"x-note", "a\r\nX-Injected: 1"}}, "invalid header field value for \"X-Note\""},
        {{{"bad name", "v"}}, "invalid header field name \"bad name\""},
        {{{"", "v"}}, "invalid header field name \"\""},
        // In the order of the map: "a b" (a bad name) comes before "x-note" (a bad value).
        {{{"x-note", "\x01"}, {"a b", "v"}}, "invalid header field name \"a b\""},
        {{{"b-note", "\x7f"}, {"c d", "v"}}, "invalid header field value for \"B-Note\""},
    };
    for (const auto& c : refused) {
        Result<HeaderList, TransferError> checked = requestHeaders(c.headers);
        ASSERT_FALSE(checked) << c.error;
        EXPECT_EQ(checked.error(), c.error);
        EXPECT_EQ(kindOf(checked.failure()), "other") << c.error;
    }
}

TEST(RedirectPolicy, CredentialsStayWithinTheFirstHostsDomain) {
    struct Case {
        const char* host;
        const char* base;
        bool same;
    } cases[] = {
        {"steamcommunity.com", "steamcommunity.com", true},
        {"api.steamcommunity.com", "steamcommunity.com", true},
        {"a.b.steamcommunity.com", "steamcommunity.com", true},
        {"STEAMcommunity.COM", "steamcommunity.com", true},
        {"api.steamcommunity.com", "SteamCommunity.com", true},
        {"steamcommunity.com", "api.steamcommunity.com", false},  // the parent is another site
        {"store.steampowered.com", "steamcommunity.com", false},
        {"buff.163.com", "steam.163.com", false},  // a sibling
        {"evilsteamcommunity.com", "steamcommunity.com", false},
        {".steamcommunity.com", "steamcommunity.com", false},
        {"steamcommunity.com.evil.com", "steamcommunity.com", false},
        {"steamcommunity.co", "steamcommunity.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"127.0.0.1", "0.0.1", true},  // addresses are compared label by label, as names are
        {"localhost", "127.0.0.1", false},
        {"", "steamcommunity.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameOrSubdomain(c.host, c.base), c.same) << c.host << " / " << c.base;
}

TEST(RedirectPolicy, EachHopsHeaders) {
    const HeaderMap credentials = {{"Authorization", "Bearer t"},
                                   {"WWW-Authenticate", "Basic"},
                                   {"x-requested-with", "XMLHttpRequest"},
                                   {"Cookie", "own=1"},
                                   {"Referer", "https://origin.example/"}};
    const HeaderList kept = {
        {"Authorization", "Bearer t"}, {"Www-Authenticate", "Basic"}, {"X-Requested-With", "XMLHttpRequest"}};
    const HeaderList stripped = {{"X-Requested-With", "XMLHttpRequest"}};
    auto with = [](HeaderList headers, const HeaderList& more) {
        headers.insert(headers.end(), more.begin(), more.end());
        return headers;
    };
    const std::string first = "https://steamcommunity.com/market/?a=1#frag";
    const std::string firstReferer = "https://steamcommunity.com/market/?a=1";  // no fragment
    struct Case {
        const char* label;
        HeaderMap headers;
        const char* from;  // nullptr: the first request itself
        std::string to;
        const char* storeCookie;
        HeaderList expected;
    } cases[] = {
        {"first request", credentials, nullptr, first, "s=2",
         with(kept, {{"Referer", "https://origin.example/"}, {"Cookie", "own=1; s=2"}})},
        {"same host", credentials, first.c_str(), "https://steamcommunity.com/login", "s=2",
         with(kept, {{"Referer", firstReferer}, {"Cookie", "own=1; s=2"}})},
        {"subdomain", credentials, first.c_str(), "https://api.steamcommunity.com/x", "",
         with(kept, {{"Referer", firstReferer}, {"Cookie", "own=1"}})},
        {"host in capitals", credentials, first.c_str(), "https://STEAMCOMMUNITY.com/x", "",
         with(kept, {{"Referer", firstReferer}, {"Cookie", "own=1"}})},
        {"port change", credentials, first.c_str(), "https://steamcommunity.com:8443/x", "",
         with(kept, {{"Referer", firstReferer}, {"Cookie", "own=1"}})},
        // Leaving https for plain http keeps only the caller's own referer; credentials follow the
        // host, whatever the scheme.
        {"scheme change", credentials, first.c_str(), "http://steamcommunity.com/x", "",
         with(kept, {{"Referer", "https://origin.example/"}, {"Cookie", "own=1"}})},
        {"scheme change without own referer",
         {{"Cookie", "own=1"}},
         first.c_str(),
         "http://steamcommunity.com/x",
         "",
         {{"Cookie", "own=1"}}},
        {"http to https", credentials, "http://steamcommunity.com/a", "https://steamcommunity.com/b", "",
         with(kept, {{"Referer", "http://steamcommunity.com/a"}, {"Cookie", "own=1"}})},
        // Away from the first host's domain only the store's cookies go.
        {"sibling domain", credentials, first.c_str(), "https://store.steampowered.com/", "s=2",
         with(stripped, {{"Referer", firstReferer}, {"Cookie", "s=2"}})},
        {"look-alike suffix", credentials, first.c_str(), "https://evilsteamcommunity.com/", "",
         with(stripped, {{"Referer", firstReferer}})},
        {"IP host", credentials, first.c_str(), "https://127.0.0.1/", "",
         with(stripped, {{"Referer", firstReferer}})},
        // The Cookie header from the caller's and the store's.
        {"no cookie at all", {}, nullptr, first, "", {}},
        {"store only", {}, nullptr, first, "s=2; t=3", {{"Cookie", "s=2; t=3"}}},
        {"caller only", {{"cookie", "own=1"}}, nullptr, first, "", {{"Cookie", "own=1"}}},
        {"empty caller cookie", {{"Cookie", ""}}, nullptr, first, "s=2", {{"Cookie", "s=2"}}},
        {"both", {{"Cookie", "own=1; b=4"}}, nullptr, first, "s=2", {{"Cookie", "own=1; b=4; s=2"}}},
        {"an empty own referer is sent", {{"Referer", ""}}, nullptr, first, "", {{"Referer", ""}}},
        {"Referer and Cookie go last",
         {{"cookie", "k=1"}, {"b", "2"}, {"a", "1"}, {"referer", "r"}, {"c", "3"}},
         nullptr,
         first,
         "",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"Referer", "r"}, {"Cookie", "k=1"}}},
    };
    for (const auto& c : cases) {
        Result<HeaderList, TransferError> checked = requestHeaders(c.headers);
        ASSERT_TRUE(checked) << c.label;
        const FirstRequest request = firstRequest(urlOf(first), std::move(*checked));
        const std::optional<Url> from = c.from ? std::optional<Url>(urlOf(c.from)) : std::nullopt;
        EXPECT_EQ(hopHeaders(request, from ? &*from : nullptr, urlOf(c.to), c.storeCookie), c.expected)
            << c.label;
    }
}

// From a host under a parent domain to a sibling under the same parent (api.x to store.x): another
// site, so the caller's Cookie and Authorization stay behind although the two share a parent.
TEST(RedirectPolicy, ASiblingSubdomainGetsNoCredentials) {
    Result<HeaderList, TransferError> checked = requestHeaders(
        {{"Authorization", "Bearer t"}, {"Cookie", "own=1"}, {"X-Requested-With", "XMLHttpRequest"}});
    ASSERT_TRUE(checked);
    const FirstRequest request = firstRequest(urlOf("https://api.example.com/v1"), std::move(*checked));
    const Url from = urlOf("https://api.example.com/v1");
    EXPECT_EQ(hopHeaders(request, &from, urlOf("https://store.example.com/"), "s=2"),
              (HeaderList{{"X-Requested-With", "XMLHttpRequest"},
                          {"Referer", "https://api.example.com/v1"},
                          {"Cookie", "s=2"}}));
    EXPECT_EQ(
        hopHeaders(request, &from, urlOf("https://example.com/"), ""),
        (HeaderList{{"X-Requested-With", "XMLHttpRequest"}, {"Referer", "https://api.example.com/v1"}}));
}

TEST(RedirectPolicy, WhatAReplyMeans) {
    struct Case {
        long status;
        bool redirect;
    } statuses[] = {
        {301, true},  {302, true},  {303, true},  {307, true},  {308, true},  {300, false},
        {304, false}, {305, false}, {306, false}, {309, false}, {200, false}, {204, false},
        {100, false}, {404, false}, {500, false}, {0, false},
    };
    const std::string target = "https://steamcommunity.com/next?x=1";
    for (const auto& c : statuses) {
        EXPECT_EQ(isRedirect(c.status, target), c.redirect) << c.status;
        // Without a place to go a redirect status is the answer.
        EXPECT_FALSE(isRedirect(c.status, "")) << c.status;

        Result<std::optional<Url>, TransferError> next = nextHop(c.status, target, 0);
        ASSERT_TRUE(next) << c.status;
        EXPECT_EQ(next->has_value(), c.redirect) << c.status;
        if (*next) {
            EXPECT_EQ((*next)->text, target);
        }
    }

    // The tenth redirect in a row is followed, the eleventh is not; an answer is one at any count.
    Result<std::optional<Url>, TransferError> tenth = nextHop(302, target, kMaxRedirects - 1);
    ASSERT_TRUE(tenth);
    EXPECT_TRUE(tenth->has_value());
    Result<std::optional<Url>, TransferError> eleventh = nextHop(302, target, kMaxRedirects);
    ASSERT_FALSE(eleventh);
    EXPECT_EQ(eleventh.error(), "stopped after 10 redirects");
    EXPECT_EQ(kindOf(eleventh.failure()), "too many redirects");
    Result<std::optional<Url>, TransferError> answer = nextHop(200, target, kMaxRedirects);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());

    // A target that is no URL fails the request, unless the limit is reached first.
    Result<std::optional<Url>, TransferError> bad = nextHop(301, "https://[::1", 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid URL \"https://[::1\"");
    EXPECT_EQ(kindOf(bad.failure()), "other");
    Result<std::optional<Url>, TransferError> badLast = nextHop(301, "https://[::1", kMaxRedirects);
    ASSERT_FALSE(badLast);
    EXPECT_EQ(badLast.error(), "stopped after 10 redirects");
}

}  // namespace
}  // namespace skinprofit
