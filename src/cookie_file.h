// Browser cookie exports (cookies_buff.txt, cookies_steam.txt): what a file says, judged apart from
// reading it and from installing the result, so that the judgements are plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "platform/result.h"
#include "platform/text/json_reading.h"

namespace skinprofit {

// The whole file; nothing when there is no such file; empty text when it cannot be read.
std::optional<std::string> readCookieFile(const char* name);

// What the step says of a missing cookie file `name`, looked for in `folder` (shown as it is), when
// `doubledExtensionBeside`: `name` + ".txt" is there (a name saved with the extension hidden).
std::string missingCookieFileMessage(std::string_view name, std::string_view folder,
                                     bool doubledExtensionBeside);

// The text of cookie file `name` in the working directory (empty when it cannot be read; UTF-16 with
// a byte-order mark turned into UTF-8), or, when it is missing, the refusal that says so.
Result<std::string> cookieFileText(const char* name);

// The forms a cookie export takes besides the JSON one asked for, told by the text: Netscape's
// cookies.txt (tab-separated lines of seven fields, often under a "# Netscape HTTP Cookie File" or
// "# HTTP Cookie File" line) and a Cookie header ("name=value; name2=value2", perhaps after
// "Cookie:"). A text that begins as JSON does ("[", "{") is Json, whatever follows; so is anything
// else, which the JSON reading then meets. A text of two or more bytes whose every other byte is
// zero is UTF-16 without a byte-order mark (cookieFileText has turned one with a mark into UTF-8).
enum class CookieTextFormat { Json, Netscape, HeaderLine, Utf16WithoutMark };
CookieTextFormat cookieTextFormat(std::string_view text);

// A cookie file's bytes as text: UTF-16 with its byte-order mark, either byte order (Notepad's
// "Unicode" and "Unicode big endian"), becomes UTF-8; anything else is kept as it is.
std::string cookieTextFromBytes(std::string bytes);

// The refusal of a file `name` in a form other than the JSON one, saying what to export instead from
// `site` (the page the user exports on, as the messages name it); nothing for Json.
std::optional<std::string> wrongFormatMessage(CookieTextFormat format, std::string_view name,
                                              std::string_view site);

// The cookie objects of an export: the elements of an array, or a single value as a list of one.
// Null, blanks only (every byte up to the space counts as blank), or a text whose first token
// cannot begin a JSON value (a byte-order mark, say) give an empty list.
std::vector<JsonValue> cookieObjects(std::string_view text);

// A leading UTF-8 byte-order mark taken off; the judgements below read a file without it.
std::string_view withoutByteOrderMark(std::string_view text);

// The records of a BUFF export, or the refusal it implies (its message, line end included): an
// empty text (a byte-order mark alone counts as empty), a text in another form than JSON, or an
// object whose domain does not contain `cookieDomain`. Values holding a double quote are left out.
Result<std::vector<Cookie>> judgeBuffCookies(std::string_view text, std::string_view cookieDomain);

// What a Steam export gives once it passed the refusals: the records (installed in every case)
// and the outcome of the account test, with the message to print after installing.
struct SteamCookieVerdict {
    std::vector<Cookie> records;
    bool accepted = false;  // false: the run ends after the message
    std::string message;
};

// The Steam judgement (after a byte-order mark): an empty text, one in another form than JSON or one
// that mentions `storeDomain` is refused before anything is installed; otherwise every object is a record,
// and the last "sessionid" must be non-empty and some "steamLoginSecure" value must begin with
// `boundSteamID`.
Result<SteamCookieVerdict> judgeSteamCookies(std::string_view text, std::string_view storeDomain,
                                             std::string_view communityOrigin, std::string_view boundSteamID);

// Replaces the client's cookie store by a new one holding `records`, stored for `origin` now.
void installCookies(HttpClient& client, const std::string& origin, const std::vector<Cookie>& records);

}  // namespace skinprofit
