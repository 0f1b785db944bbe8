#include "cookie_file.h"

#include <ctime>
#include <memory>

#include "platform/files/file_io.h"
#include "platform/system/clock.h"
#include "platform/text/format.h"

namespace skinprofit {

std::string readCookieFile(const char* name) { return readTextFile(name).valueOr({}); }

std::vector<JsonValue> cookieObjects(std::string_view text) {
    JsonValue value = parseJson(text);
    if (!value.exists() || value.isNull()) return {};
    if (value.isArray()) return value.elements();
    return {value};
}

std::string_view withoutByteOrderMark(std::string_view text) {
    // Editors such as Notepad put one in front when they save a correct export again.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

Result<std::vector<Cookie>> judgeBuffCookies(std::string_view text, std::string_view cookieDomain) {
    text = withoutByteOrderMark(text);
    if (text.empty()) return Error{"cookies_buff.txt数据为空，请检查\n"};
    std::vector<Cookie> records;
    for (const JsonValue& object : cookieObjects(text)) {
        Cookie record;
        record.domain = object.string("domain");
        // Cookies of another site mean the user exported from the wrong page.
        if (record.domain.find(cookieDomain) == std::string::npos) {
            return Error{"cookies文件不对，请确保在buff页面上导出cookies\n"};
        }
        record.name = object.string("name");
        record.value = object.string("value");
        if (record.value.find('"') != std::string::npos) continue;
        record.path = object.string("path");
        records.push_back(std::move(record));
    }
    return records;
}

Result<SteamCookieVerdict> judgeSteamCookies(std::string_view text, std::string_view storeDomain,
                                             std::string_view communityOrigin,
                                             std::string_view boundSteamID) {
    text = withoutByteOrderMark(text);
    if (text.empty()) return Error{"cookies_steam.txt数据为空，请检查\n"};
    // Cookies of the Steam store do not log in to Steam Community.
    if (text.find(storeDomain) != std::string_view::npos) {
        return Error{
            format("cookies_steam.txt是从steam商店(%.*s)导出的，请在steam社区(%.*s)页面上重新导出cookies\n",
                   static_cast<int>(storeDomain.size()), storeDomain.data(),
                   static_cast<int>(communityOrigin.size()), communityOrigin.data())};
    }
    SteamCookieVerdict verdict;
    std::size_t sessionIdLength = 0;
    bool boundAccountMatched = false;
    for (const JsonValue& object : cookieObjects(text)) {
        Cookie record;
        record.domain = object.string("domain");
        record.name = object.string("name");
        record.value = object.string("value");
        record.path = object.string("path");
        if (record.name == "sessionid") sessionIdLength = record.value.size();
        if (record.name == "steamLoginSecure" && record.value.starts_with(boundSteamID))
            boundAccountMatched = true;
        verdict.records.push_back(std::move(record));
    }
    const std::string id(boundSteamID);
    if (sessionIdLength == 0) {
        verdict.message = "steam cookies sessionID为空，请确保cookies正确";
    } else if (!boundAccountMatched) {
        verdict.message = format("buff绑定的steamID:%s 与cookies_steam.txt文件不一致，请检查\n", id.c_str());
    } else {
        verdict.accepted = true;
        verdict.message = format("buff绑定的steamID:%s一致性校验通过\n", id.c_str());
    }
    return verdict;
}

void installCookies(HttpClient& client, const std::string& origin, const std::vector<Cookie>& records) {
    auto store = std::make_unique<CookieStore>();
    store->setCookies(origin, records, static_cast<std::time_t>(unixSeconds()));
    client.setCookieStore(std::move(store));
}

}  // namespace skinprofit
