// Fuzz target for the cookie-file judgements: any bytes must be judged without a crash, and what
// they let through must hold to their rules. The records are then installed as the run installs
// them, and the Cookie header built from them must never break out of its header line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "cookie_file.h"
#include "platform/net/cookie_store.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

namespace {

constexpr std::time_t kNow = 1'700'000'000;

void checkHeaderOf(const std::vector<Cookie>& records, std::string_view origin, std::string_view foreign) {
    CookieStore store;
    store.setCookies(origin, records, kNow);
    for (std::string_view url : {origin, std::string_view("https://buff.163.com/api/market/goods?x=1")}) {
        CookieHeader header = store.cookieHeader(url, kNow);
        if (header.value.find_first_of("\r\n") != std::string::npos) fail("line break in the Cookie header");
        if (header.warning && header.warning->find_first_of("\r\n") != std::string::npos)
            fail("line break in the cookie warning");
    }
    // What a site's export sets is never sent to another site.
    if (!store.cookiesFor(foreign, kNow).empty()) fail("cookie sent to another site");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)cookieObjects(text);

    Result<std::vector<Cookie>> buff = judgeBuffCookies(text, ".163.com");
    if (buff) {
        if (text.empty()) fail("an empty BUFF file accepted");
        for (const Cookie& c : *buff) {
            if (c.domain.find(".163.com") == std::string::npos) fail("BUFF record of another domain");
            if (c.value.find('"') != std::string::npos) fail("BUFF value with a double quote");
        }
        checkHeaderOf(*buff, "https://buff.163.com/", "https://steamcommunity.com/");
    }

    // Netscape's cookies.txt and a Cookie header are refused, never read for what JSON they hold.
    const std::string_view body = withoutByteOrderMark(text);
    const bool otherForm = !body.empty() && cookieTextFormat(body) != CookieTextFormat::Json;
    if (otherForm && buff) fail("a BUFF file in another form than JSON accepted");

    const std::string_view id = "76561198012345678";
    Result<SteamCookieVerdict> steam =
        judgeSteamCookies(text, "store.steampowered.com", "https://steamcommunity.com", id);
    if (steam) {
        if (text.empty()) fail("an empty Steam file accepted");
        if (otherForm) fail("a Steam file in another form than JSON accepted");
        if (text.find("store.steampowered.com") != std::string_view::npos) fail("a store export accepted");
        if (steam->accepted) {
            bool matched = false, session = false;
            for (const Cookie& c : steam->records) {
                if (c.name == "steamLoginSecure" && c.value.starts_with(id)) matched = true;
                if (c.name == "sessionid") session = !c.value.empty();
            }
            if (!matched || !session) fail("Steam export accepted without its account cookies");
        }
        checkHeaderOf(steam->records, "https://steamcommunity.com/", "https://buff.163.com/");
    }
    return 0;
}
