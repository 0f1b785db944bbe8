#include "config_hint.h"

#include <map>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/format.h"
#include "platform/text/utf8.h"

namespace skinprofit {

namespace {

using ascii::equalsIgnoringCase;
using ascii::isBlank;
using ascii::trimBlanks;

// The lines of a text with their numbers from 1, split where YAML breaks lines (LF, CRLF, CR).
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // ：
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// A line that starts (after blanks) with one of the three settings' keys, in any letter case, then
// blanks and `colon`: the key as written and what follows the colon.
struct SettingLine {
    std::string_view key;
    std::string_view rest;
};

std::optional<SettingLine> settingLine(std::string_view line, std::string_view colon) {
    std::string_view text = line;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    for (std::string_view name : {"exchangeRate", "interval", "httpProxy"}) {
        if (text.size() < name.size() || !equalsIgnoringCase(text.substr(0, name.size()), name)) continue;
        std::string_view after = text.substr(name.size());
        while (!after.empty() && isBlank(after.front())) after.remove_prefix(1);
        if (!after.starts_with(colon)) continue;
        return SettingLine{text.substr(0, name.size()), after.substr(colon.size())};
    }
    return std::nullopt;
}

// The line as it should read: the key, ": " and the value without the blanks around it.
std::string correctedLine(const SettingLine& setting) {
    std::string_view value = trimBlanks(setting.rest);
    while (value.starts_with(kIdeographicSpace)) value = trimBlanks(value.substr(kIdeographicSpace.size()));
    return std::string(setting.key) + ": " + std::string(value);
}

// The key of a top-level "key: value" line: from the line's first character up to the first ":"
// that a blank or the line's end follows; nothing for blank, indented, comment and other lines.
std::optional<std::string_view> topLevelKey(std::string_view line) {
    if (line.empty() || isBlank(line[0]) ||
        std::string_view("#-?:,[]{}&*!|>'\"%@`").find(line[0]) != std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && i > 0 && isBlank(line[i - 1])) return std::nullopt;  // a comment
        if (line[i] == ':' && (i + 1 == line.size() || isBlank(line[i + 1])))
            return trimBlanks(line.substr(0, i));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> configMistakeHint(std::string_view text) {
    const std::vector<std::string_view> lines = textLines(text);
    auto hint = [](std::size_t index, const std::string& what) {
        return format("\n提示：第%d行", static_cast<int>(index + 1)) + what;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!utf8::isValid(lines[i]))
            return hint(i, "有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto setting = settingLine(lines[i], kFullWidthColon))
            return hint(
                i, "用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“" + correctedLine(*setting) + "”");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto setting = settingLine(lines[i], ":");
        if (setting && !setting->rest.empty() && !isBlank(setting->rest.front()))
            return hint(i, "的冒号后面少了一个空格，请写成“" + correctedLine(*setting) + "”");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with('\t'))
            return hint(i, "以Tab（制表符）开头，请删掉行首的Tab，让键从行首写起");
    }
    std::map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string_view> key = topLevelKey(lines[i]);
        if (!key) continue;
        auto [first, inserted] = seen.emplace(*key, i);
        if (!inserted)
            return hint(i, format("的“%s”在第%d行已经写过一次，请删掉其中一行", std::string(*key).c_str(),
                                  static_cast<int>(first->second + 1)));
    }
    return std::nullopt;
}

}  // namespace skinprofit
