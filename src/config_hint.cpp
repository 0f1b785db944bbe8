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

std::optional<std::string> configNumberHint(std::string_view value, int line) {
    // Read character by character into the number as it should be written.
    std::string number;
    bool comma = false, fullWidth = false, currency = false, unit = false;
    for (std::size_t at = 0; at < value.size();) {
        const utf8::Character c = utf8::decode(value.substr(at));
        at += c.length;
        const char32_t cp = c.codePoint;
        if (cp < 0x80 && ascii::isDigit(static_cast<char>(cp))) {
            number.push_back(static_cast<char>(cp));
        } else if (cp >= 0xFF10 && cp <= 0xFF19) {  // ０ to ９
            number.push_back(static_cast<char>('0' + (cp - 0xFF10)));
            fullWidth = true;
        } else if (cp == '.' || cp == 0xFF0E) {  // ．
            number.push_back('.');
            fullWidth = fullWidth || cp != '.';
        } else if (cp == ',' || cp == 0xFF0C) {  // ，
            number.push_back('.');
            comma = true;
        } else if (cp == '-' || cp == '+' || cp == 0xFF0D || cp == 0xFF0B) {  // － ＋
            number.push_back(cp == '-' || cp == 0xFF0D ? '-' : '+');
            fullWidth = fullWidth || cp > 0x80;
        } else if (cp == '$' || cp == 0xA5 || cp == 0xFFE5 || cp == 0xFF04 || cp == 0x5143) {  // ¥ ￥ ＄ 元
            currency = true;
        } else if (cp == 0x79D2 || cp == 0x949F || cp == 0x5757 ||
                   ((cp == 's' || cp == 'S') && at == value.size())) {
            // 秒 钟 块, and an "s" that ends the value ("3s"): a unit written after the number.
            unit = true;
        } else if (cp != ' ' && cp != '\t' && cp != 0x3000) {  // blanks, the full-width one too
            return std::nullopt;
        }
    }
    // What is left must be a plain decimal number: a sign, digits, at most one point among them.
    std::string_view digits = number;
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
    const bool isNumber = !whole.empty() && ascii::isDigits(whole) &&
                          (point == std::string_view::npos || ascii::isDigits(fraction));
    if (!isNumber) return std::nullopt;
    std::string what;
    if (comma) {
        what = "用了逗号作小数点，请用英文小数点：";
    } else if (fullWidth) {
        what = "用了全角（中文输入法的）数字或符号，请用英文半角数字：";
    } else if (currency) {
        what = "带了货币符号，请只写数字：";
    } else if (unit) {
        what = "带了单位，请只写数字：";
    } else {
        return std::nullopt;
    }
    return format("\n提示：第%d行的“%s”", line, std::string(value).c_str()) + what + number;
}

std::string doubledExtensionAdvice(std::string_view name) {
    const std::string file(name);
    return format(
        "文件夹里有“%s.txt”：Windows隐藏了文件扩展名，保存时名字多出了一个“.txt”。"
        "请在资源管理器的“查看”菜单里勾选“文件扩展名”（Windows 11：查看 → 显示 → 文件扩展名），"
        "再把它改名为“%s”",
        file.c_str(), file.c_str());
}

}  // namespace skinprofit
