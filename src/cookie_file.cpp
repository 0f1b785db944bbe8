/*
 * Turns browser cookie exports into cookie records, or into the message that tells the user what
 * is wrong with the file. cookieFileText reads the bytes and brings marked UTF-16 to UTF-8;
 * judgeBuffCookies or judgeSteamCookies then takes off a UTF-8 mark, refuses empty text and
 * foreign formats, parses the JSON and checks its objects. The records that come out are what
 * installCookies puts into the HTTP client. The judgements work on their arguments alone, without
 * touching files or the client.
 */
#include "cookie_file.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "config_hint.h"
#include "platform/files/file_io.h"
#include "platform/system/clock.h"
#include "platform/text/ascii.h"
#include "platform/text/format.h"
#include "platform/text/utf16.h"

namespace skinprofit {

std::optional<std::string> readCookieFile(const char* name) {
    // Only a file known to be absent is missing; one that cannot be looked at is read (and fails).
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(name), ec);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    // A failed read becomes empty text, not nullopt, so the judgements answer it with their
    // empty-file message and not with the missing-file one.
    return readTextFile(pathFromUtf8(name)).valueOr({});
}

std::string missingCookieFileMessage(std::string_view name, std::string_view folder,
                                     bool doubledExtensionBeside) {
    // format gets plain C strings here, and a string_view need not end in a null byte, hence the
    // copies.
    const std::string file(name), where(folder);
    if (doubledExtensionBeside)
        return format("没有找到%s（文件夹：%s）。", file.c_str(), where.c_str()) +
               doubledExtensionAdvice(name) + "\n";
    return format("没有找到%s（文件夹：%s），请把导出的cookies保存到这个文件夹，文件名正好是%s\n",
                  file.c_str(), where.c_str(), file.c_str());
}

Result<std::string> cookieFileText(const char* name) {
    if (std::optional<std::string> text = readCookieFile(name)) return cookieTextFromBytes(std::move(*text));
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::current_path(ec);
    // With an error code this gives false on failure instead of throwing, so a failed look only
    // drops the extra advice. A folder of that name does not count either.
    const bool doubled = std::filesystem::is_regular_file(pathFromUtf8(std::string(name) + ".txt"), ec);
    return Error{missingCookieFileMessage(name, pathText(folder), doubled)};
}

namespace {

bool isNetscapeFlag(std::string_view field) { return field == "TRUE" || field == "FALSE"; }

// A cookie line of Netscape's format: domain, subdomains flag, path, secure flag, expiry, name,
// value, each after a tab. The two flags, a path and the expiry tell it from other text: the path
// too, since a tab-separated table of seven columns may well hold TRUE/FALSE and numbers.
bool isNetscapeLine(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> fields = ascii::split(line, '\t');
    if (fields.size() != 7) return false;
    std::string_view expiry = fields[4];
    if (expiry.starts_with('-')) expiry.remove_prefix(1);
    // For example, the fields "example.com", "TRUE", "/", "FALSE", "0", "id", "x" pass, while a
    // table row with "blue" in third place fails on the path. The name and the value are not
    // checked.
    return isNetscapeFlag(fields[1]) && fields[2].starts_with('/') && isNetscapeFlag(fields[3]) &&
           ascii::isDigits(expiry);
}

// A cookie name as a Cookie header carries it: a token of RFC 6265 (printable, no separators).
bool isCookieName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Bytes from 0x80 up are refused whether char is signed or not: as negative numbers they
        // fall under the first test, as positive ones under the second.
        if (c <= ' ' || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A Cookie header line: "name=value" pairs split by ";", perhaps after "Cookie:".
bool isHeaderLine(std::string_view line) {
    line = ascii::trim(line, " \t\r");
    // The prefix has to go before the pairs are judged: ":" is not allowed in a cookie name, so
    // "Cookie: a=1" would fail on its first pair.
    if (line.size() >= 7 && ascii::equalsIgnoringCase(line.substr(0, 7), "Cookie:")) line.remove_prefix(7);
    bool anyPair = false;
    for (std::string_view part : ascii::split(line, ';')) {
        const std::string_view pair = ascii::trimBlanks(part);
        // Lets a trailing ";" or a doubled one pass. A line of nothing but ";" still fails, since
        // anyPair stays false.
        if (pair.empty()) continue;
        // Only the first "=" divides the pair; further ones belong to the value, which is not
        // looked at.
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || !isCookieName(ascii::trimBlanks(pair.substr(0, equals))))
            return false;
        anyPair = true;
    }
    return anyPair;
}

}  // namespace

namespace {

// Every byte at even places (`odd` false) or at odd places zero, and not all of the others.
bool zeroEveryOther(std::string_view text, bool odd) {
    bool otherNonZero = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "[]" is 5B 00 5D 00 in little-endian UTF-16, with zeros at the odd places, and 00 5B 00
        // 5D in big-endian, with zeros at the even ones. A single nonzero byte at the tested
        // places settles the answer as false.
        if ((i % 2 == 1) == odd) {
            if (text[i] != '\0') return false;
        } else if (text[i] != '\0') {
            otherNonZero = true;
        }
    }
    return otherNonZero;
}

}  // namespace

std::string cookieTextFromBytes(std::string bytes) {
    // The mark is cut off before converting, so that it does not become a character in front of
    // the JSON. A UTF-8 mark passes through here unchanged and is taken off by the judgements.
    if (bytes.starts_with("\xFF\xFE")) return utf8FromUtf16Bytes(std::string_view(bytes).substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf8FromUtf16Bytes(std::string_view(bytes).substr(2), true);
    return bytes;
}

CookieTextFormat cookieTextFormat(std::string_view text) {
    // Read as bytes, such a file holds no "[" at its start and no cookie at all.
    if (text.size() >= 2 && (zeroEveryOther(text, true) || zeroEveryOther(text, false)))
        return CookieTextFormat::Utf16WithoutMark;
    // Has to follow the UTF-16 test: a little-endian export starts with the bytes 5B 00, and its
    // first byte alone would pass for "[" below.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text counts as Json as well, so it draws no format refusal and cookieObjects turns it
    // into an empty list.
    if (first == std::string_view::npos || text[first] == '[' || text[first] == '{')
        return CookieTextFormat::Json;
    bool anyLine = false, allHeaderLines = true;
    for (std::string_view line : ascii::split(text, '\n')) {
        const std::string_view trimmed = ascii::trim(line, " \t\r");
        if (trimmed.starts_with("# Netscape HTTP Cookie File") || trimmed.starts_with("# HTTP Cookie File"))
            return CookieTextFormat::Netscape;
        // Netscape's HttpOnly cookies are written as comments of their own kind.
        std::string_view cookieLine = line;
        if (cookieLine.starts_with("#HttpOnly_")) cookieLine.remove_prefix(10);
        // The untrimmed line is used because trimming tabs would also take off the one before an
        // empty last value, which could change the field count.
        if (isNetscapeLine(cookieLine)) return CookieTextFormat::Netscape;
        if (trimmed.empty()) continue;
        anyLine = true;
        // One line that is no header rules out HeaderLine, but the loop goes on, since a later
        // line can still show the text to be Netscape's.
        allHeaderLines = allHeaderLines && isHeaderLine(trimmed);
    }
    return anyLine && allHeaderLines ? CookieTextFormat::HeaderLine : CookieTextFormat::Json;
}

std::optional<std::string> wrongFormatMessage(CookieTextFormat format, std::string_view name,
                                              std::string_view site) {
    std::string kind;
    switch (format) {
        case CookieTextFormat::Json: return std::nullopt;
        // Returns a message of its own: the content may be right, so saving the file again as
        // UTF-8 is the advice, not a new export.
        case CookieTextFormat::Utf16WithoutMark:
            return std::string(name) +
                   "是按UTF-16（记事本的“Unicode”）保存的，程序读不了。请用记事本打开它，点“另存为”，"
                   "把“编码”选为UTF-8后保存，再运行程序\n";
        case CookieTextFormat::Netscape:
            kind = "Netscape格式的cookies.txt（每行一个cookie，各项用Tab分隔）";
            break;
        case CookieTextFormat::HeaderLine:
            kind = "一行Cookie请求头（name=value; name2=value2 这样的写法）";
            break;
    }
    return std::string(name) + "是" + kind + "，程序读不了这种格式。请在" + std::string(site) +
           "上用导出cookies的浏览器扩展重新导出，选择导出为JSON（JSON数组：以“["
           "”开头，每个cookie是一个带domain、"
           "name、value、path的对象）\n";
}

std::vector<JsonValue> cookieObjects(std::string_view text) {
    JsonValue value = parseJson(text);
    // Without this test an unreadable or null text would reach the last line and come back as a
    // list of one.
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
    if (auto refusal = wrongFormatMessage(cookieTextFormat(text), "cookies_buff.txt", "buff页面"))
        return Error{std::move(*refusal)};
    std::vector<Cookie> records;
    for (const JsonValue& object : cookieObjects(text)) {
        Cookie record;
        // The test is for a substring, so ".example.com" passes for "example.com". The first
        // object that fails it refuses the whole export, and the records gathered so far are
        // dropped.
        record.domain = object.string("domain");
        // Cookies of another site mean the user exported from the wrong page.
        if (record.domain.find(cookieDomain) == std::string::npos) {
            return Error{"cookies文件不对，请确保在buff页面上导出cookies\n"};
        }
        record.name = object.string("name");
        record.value = object.string("value");
        // Leaves out this one cookie only. As the domain was tested first, a quoted value from
        // another site still refuses the file.
        if (record.value.find('"') != std::string::npos) continue;
        record.path = object.string("path");
        records.push_back(std::move(record));
    }
    // The list may be empty and is still a success: blank text, or an export whose values all hold
    // quotes, ends here with no records.
    return records;
}

Result<SteamCookieVerdict> judgeSteamCookies(std::string_view text, std::string_view storeDomain,
                                             std::string_view communityOrigin,
                                             std::string_view boundSteamID) {
    text = withoutByteOrderMark(text);
    if (text.empty()) return Error{"cookies_steam.txt数据为空，请检查\n"};
    if (auto refusal = wrongFormatMessage(cookieTextFormat(text), "cookies_steam.txt", "steam社区页面"))
        return Error{std::move(*refusal)};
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
        // Each later "sessionid" overwrites the length: "abc" followed by an empty one leaves 0
        // and fails the test below. The account match works the other way: once found, it stays.
        if (record.name == "sessionid") sessionIdLength = record.value.size();
        if (record.name == "steamLoginSecure" && record.value.starts_with(boundSteamID))
            boundAccountMatched = true;
        verdict.records.push_back(std::move(record));
    }
    const std::string id(boundSteamID);
    // Tested first, so a file that fails both tests gets the session message. In both failing
    // branches accepted keeps its default false, and the records are still returned.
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
    // The store is filled before it is handed over, because the move leaves this pointer null. A
    // second call for the same client does not add to the first call's cookies but replaces them.
    auto store = std::make_unique<CookieStore>();
    store->setCookies(origin, records, static_cast<std::time_t>(unixSeconds()));
    client.setCookieStore(std::move(store));
}

}  // namespace skinprofit
