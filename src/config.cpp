#include "config.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <yaml-cpp/eventhandler.h>

#include "platform/files/file_io.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/ascii.h"
#include "platform/text/quote_text.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

const char* const configCandidateNames[13] = {
    "config.txt.json",  "config.txt.toml", "config.txt.yaml", "config.txt.yml",    "config.txt.properties",
    "config.txt.props", "config.txt.prop", "config.txt.hcl",  "config.txt.tfvars", "config.txt.dotenv",
    "config.txt.env",   "config.txt.ini",  "config.txt",
};

namespace {

namespace fs = std::filesystem;

// ---- Encoding -------------------------------------------------------------------------------------

// UTF-16 without its mark to UTF-8; unpaired surrogates and an odd last byte become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::string out = utf8FromUtf16(units);
    if (bytes.size() % 2 != 0) out += utf8::kReplacement;
    return out;
}

// ---- Numbers --------------------------------------------------------------------------------------

bool isDigitIn(char c, int base) {
    int value;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'z') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
        value = c - 'A' + 10;
    } else {
        return false;
    }
    return value < base;
}

bool allDigits(std::string_view text, int base) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isDigitIn(c, base)) return false;
    }
    return true;
}

using ascii::equalsIgnoringCase;
using ascii::isBlank;
using ascii::trimBlanks;

// Underscores may stand only between two digits, or between a base prefix and a digit.
bool underscoresWellPlaced(std::string_view text) {
    char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
    std::size_t i = 0;
    bool hex = false;
    if (text.size() >= 2 && text[0] == '0') {
        char prefix = ascii::toLower(text[1]);
        if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
            i = 2;
            saw = '0';
            hex = prefix == 'x';
        }
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if ((c >= '0' && c <= '9') || (hex && ascii::toLower(c) >= 'a' && ascii::toLower(c) <= 'f')) {
            saw = '0';
        } else if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
        } else {
            if (saw == '_') return false;
            saw = '!';
        }
    }
    return saw != '_';
}

// Unsigned digits in `base`, underscores skipped when allowed; nullopt when not a number or too big.
std::optional<std::uint64_t> parseUnsigned(std::string_view digits, int base, bool underscoresAllowed) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c == '_' && underscoresAllowed) continue;
        if (!isDigitIn(c, base)) return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c <= '9' ? c - '0' : ascii::toLower(c) - 'a' + 10);
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / static_cast<std::uint64_t>(base)) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + digit;
    }
    return value;
}

std::optional<std::int64_t> applySign(std::uint64_t magnitude, bool negative) {
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// An integer literal with an optional sign and a base chosen by its prefix.
std::optional<std::int64_t> parseIntegerLiteral(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    int base = 10;
    if (text[0] == '0') {
        char prefix = text.size() >= 3 ? ascii::toLower(text[1]) : '\0';
        if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
            base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : 16;
            digits = text.substr(2);
        } else {
            base = 8;
            digits = text.substr(1);
            if (digits.empty()) return 0;
        }
    }
    bool hasUnderscore = text.find('_') != std::string_view::npos;
    if (hasUnderscore && !underscoresWellPlaced(text)) return std::nullopt;
    auto magnitude = parseUnsigned(digits, base, true);
    if (!magnitude) return std::nullopt;
    return applySign(*magnitude, negative);
}

// Drops a tail made of a point and one or more zeros: "5.00" -> "5"; "5." and "5.5" stay.
std::string_view dropZeroFraction(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '0') --end;
    if (end < text.size() && end > 0 && text[end - 1] == '.') return text.substr(0, end - 1);
    return text;
}

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool isDecimalFloatLiteral(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

std::optional<double> parseDecimalFloat(std::string_view text) {
    if (!isDecimalFloatLiteral(text)) return std::nullopt;
    if (text[0] == '+') text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- YAML values ----------------------------------------------------------------------------------

struct Value {
    enum Kind { None, Bool, Int, Float, Text } kind = None;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
};

Value makeText(std::string text) {
    Value v;
    v.kind = Value::Text;
    v.text = std::move(text);
    return v;
}

Value makeFloat(double number) {
    Value v;
    v.kind = Value::Float;
    v.number = number;
    return v;
}

// An integer of the core schema in `base`; one that does not fit 64 bits is kept as a float.
Value makeInteger(std::string_view digits, int base, bool negative) {
    if (auto magnitude = parseUnsigned(digits, base, false)) {
        if (auto value = applySign(*magnitude, negative)) {
            Value v;
            v.kind = Value::Int;
            v.integer = *value;
            return v;
        }
    }
    double number = 0;
    if (base == 10) {
        std::from_chars(digits.data(), digits.data() + digits.size(), number);  // correctly rounded
    } else {
        for (char c : digits) number = number * base + (c <= '9' ? c - '0' : ascii::toLower(c) - 'a' + 10);
    }
    return makeFloat(negative ? -number : number);
}

// A plain scalar resolved by the YAML 1.2 core schema.
Value resolvePlain(const std::string& text) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return {};
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
        text == "FALSE") {
        Value v;
        v.kind = Value::Bool;
        v.boolean = text[0] == 't' || text[0] == 'T';
        return v;
    }
    std::string_view view = text;
    if (view.size() > 2 && view[0] == '0' && view[1] == 'o' && allDigits(view.substr(2), 8)) {
        return makeInteger(view.substr(2), 8, false);
    }
    if (view.size() > 2 && view[0] == '0' && view[1] == 'x' && allDigits(view.substr(2), 16)) {
        return makeInteger(view.substr(2), 16, false);
    }
    bool negative = view[0] == '-';
    std::string_view unsignedPart = (view[0] == '-' || view[0] == '+') ? view.substr(1) : view;
    if (allDigits(unsignedPart, 10)) return makeInteger(unsignedPart, 10, negative);
    if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
        return makeFloat(negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
    }
    if (view == ".nan" || view == ".NaN" || view == ".NAN") {
        return makeFloat(std::numeric_limits<double>::quiet_NaN());
    }
    if (auto number = parseDecimalFloat(view)) return makeFloat(*number);
    return makeText(text);
}

Value resolve(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) return {};  // null, list, mapping
    const std::string& tag = node.Tag();
    // "?" marks a plain scalar; the core tags ask for the same resolution. Quoted and block
    // scalars ("!") and every other tag are texts.
    if (tag == "?" || tag == "tag:yaml.org,2002:null" || tag == "tag:yaml.org,2002:bool" ||
        tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") {
        return resolvePlain(node.Scalar());
    }
    return makeText(node.Scalar());
}

// ---- The file -------------------------------------------------------------------------------------

// A configuration is a few lines. The YAML reader needs some 250 bytes of memory for every byte of
// nested flow text ("[[[[..."), so a larger file is refused before it is parsed (and a file that
// never ends, such as a link to a device, is not read forever).
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

const char* nodeKindName(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence: return "list";
        case YAML::NodeType::Scalar: return "text";
        default: return "value";
    }
}

// ---- What the YAML reader lets through ------------------------------------------------------------
//
// The reader accepts some texts that YAML 1.2 forbids: raw control characters and bytes that are
// not UTF-8 (it drops or passes them), a quoted scalar that the end of the file cuts off (it ends
// the scalar there), a key given twice in one mapping (it keeps both), and a last line without
// ":" in a mapping (it takes the line for a key without a value: "httpProxy:7890" as the last line
// would quietly mean no proxy). A user's typo or a broken save must not run with a garbled value,
// so these are refused like any other parse error.

// Thrown by the checks with the fault's description.
struct YamlFault {
    std::string text;
};

std::string at(int line, int column) { return format("line %d, column %d: ", line, column); }

// Every character must be one that YAML may hold: tab, line feed, carriage return, printable
// ASCII, U+0085, and U+00A0 up, less the surrogates and U+FFFE/U+FFFF; and the text must be UTF-8.
void checkCharacters(std::string_view text) {
    int line = 1, column = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if (c < 0x20 && c != '\t' && c != '\r') {
                throw YamlFault{at(line, column) + format("control character U+%04X is not allowed", c)};
            } else if (c == 0x7F) {
                throw YamlFault{at(line, column) + "control character U+007F is not allowed"};
            } else {
                ++column;
            }
            ++i;
            continue;
        }
        utf8::Character decoded = utf8::decode(text.substr(i));
        if (!decoded.wellFormed) throw YamlFault{at(line, column) + format("invalid UTF-8 byte 0x%02X", c)};
        char32_t code = decoded.codePoint;
        if ((code >= 0x80 && code <= 0x9F && code != 0x85) || code == 0xFFFE || code == 0xFFFF) {
            throw YamlFault{at(line, column) +
                            format("control character U+%04X is not allowed", static_cast<unsigned>(code))};
        }
        ++column;
        i += decoded.length;
    }
}

// Whether the quoted scalar that starts at `pos` ("..." or '...') has its closing quote.
bool quotedScalarClosed(std::string_view text, std::size_t pos) {
    char quote = text[pos];
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;  // '' stands for one quote
            } else {
                return true;
            }
        }
    }
    return false;
}

// Walks the parse events: every quoted scalar must be closed, and no mapping may hold a key twice.
class YamlChecks final : public YAML::EventHandler {
public:
    explicit YamlChecks(std::string_view text) : text_(text) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
        // The reader gives a key that has no ":" a null value marked where the key starts; the value
        // after a ":" is marked after it, that of "? key" at the "?".
        if (!frames_.empty() && frames_.back().block && !frames_.back().expectKey &&
            frames_.back().keyPos == mark.pos) {
            const Frame& frame = frames_.back();
            throw YamlFault{at(frame.keyLine, frame.keyColumn) + "no \":\" after the key " +
                            quoteText(frame.keyText)};
        }
        node(mark, "null");
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { node(mark, {}); }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t,
                  const std::string& value) override {
        if (tag != "?" && mark.pos >= 0 && static_cast<std::size_t>(mark.pos) < text_.size()) {
            char first = text_[static_cast<std::size_t>(mark.pos)];
            if ((first == '"' || first == '\'') &&
                !quotedScalarClosed(text_, static_cast<std::size_t>(mark.pos))) {
                throw YamlFault{at(mark.line + 1, mark.column + 1) +
                                "the quoted scalar that starts here is not closed"};
            }
        }
        node(mark, identity(tag, value), value);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        node(mark, {});
        frames_.push_back({.mapping = false, .block = false});
    }
    void OnSequenceEnd() override { frames_.pop_back(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value style) override {
        node(mark, {});
        frames_.push_back({.mapping = true, .block = style == YAML::EmitterStyle::Block});
    }
    void OnMapEnd() override { frames_.pop_back(); }

private:
    struct Frame {
        bool mapping;
        bool block;
        bool expectKey = true;
        std::set<std::string> keys{};
        // The last key, when it was a scalar: where it starts, and its text.
        int keyPos = -1;
        int keyLine = 0, keyColumn = 0;
        std::string keyText{};
    };

    // Two keys are the same when they are the same value: a plain key by its resolved value, a
    // quoted one as text. Keys that differ only in letter case are different keys here.
    static std::string identity(const std::string& tag, const std::string& value) {
        if (tag == "?") {
            Value v = resolvePlain(value);
            switch (v.kind) {
                case Value::None: return "null";
                case Value::Bool: return v.boolean ? "bool:1" : "bool:0";
                case Value::Int: return "int:" + std::to_string(v.integer);
                case Value::Float: return "float:" + value;
                case Value::Text: break;
            }
            return "str:" + value;
        }
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return "str:" + value;
        return tag + ":" + value;
    }

    // A node in its parent: a mapping's keys are checked; an empty identity is not compared.
    void node(const YAML::Mark& mark, const std::string& id, const std::string& shown = {}) {
        if (frames_.empty() || !frames_.back().mapping) return;
        Frame& frame = frames_.back();
        bool isKey = frame.expectKey;
        frame.expectKey = !frame.expectKey;
        if (isKey) {
            bool scalar = !id.empty() && id != "null";
            frame.keyPos = scalar ? mark.pos : -1;
            frame.keyLine = mark.line + 1;
            frame.keyColumn = mark.column + 1;
            frame.keyText = shown;
        }
        if (!isKey || id.empty()) return;
        if (!frame.keys.insert(id).second) {
            throw YamlFault{at(mark.line + 1, mark.column + 1) + "duplicate key " + quoteText(shown)};
        }
    }

    std::string_view text_;
    std::vector<Frame> frames_;
};

}  // namespace

std::string configTextFromBytes(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(std::string_view(bytes).substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(std::string_view(bytes).substr(2), true);
    return bytes;
}

ConfigLoad parseConfigText(const std::string& text) {
    YAML::Node root;
    try {
        checkCharacters(text);
        std::istringstream stream(text);
        YAML::Parser parser(stream);
        YamlChecks checks(text);
        parser.HandleNextDocument(checks);
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        return Error{std::string("While parsing config: ") + e.what()};
    } catch (const YamlFault& fault) {
        return Error{"While parsing config: " + fault.text};
    }
    ConfigKeys keys;
    if (root.IsNull()) return keys;
    if (!root.IsMap()) {
        return Error{format("While parsing config: line %d, column %d: the top level is a %s, not a mapping",
                            root.Mark().line + 1, root.Mark().column + 1, nodeKindName(root))};
    }
    for (const auto& entry : root) {
        if (!entry.first.IsScalar()) continue;
        // Of keys equal but for case, the first stays.
        keys.emplace(ascii::lower(entry.first.Scalar()), entry.second);
    }
    return keys;
}

namespace {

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

ConfigLoad loadConfig(const fs::path& dir) {
    for (const char* name : configCandidateNames) {
        fs::path path = dir / name;
        std::error_code ec;
        auto status = fs::status(path, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
        Result<std::string> bytes = readTextFile(path, kMaxConfigBytes + 1);
        if (!bytes) return Error{bytes.error()};
        if (bytes->size() > kMaxConfigBytes)
            return Error{"While parsing config: the file is larger than " + std::to_string(kMaxConfigBytes) +
                         " bytes"};
        const std::string text = configTextFromBytes(std::move(*bytes));
        ConfigLoad load = parseConfigText(text);
        if (load) return load;
        return Error{load.error() + configMistakeHint(text).value_or("")};
    }
    return Error{"Config File " + quoteText("config.txt") + " Not Found in " +
                 quoteText("[" + pathText(dir) + "]")};
}

double floatFromText(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    bool signed_ = !rest.empty() && (rest[0] == '+' || rest[0] == '-');
    if (signed_) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (!signed_ && equalsIgnoringCase(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
    return parseDecimalFloat(text).value_or(0);
}

std::int64_t integerFromText(std::string_view text) {
    return parseIntegerLiteral(dropZeroFraction(text)).value_or(0);
}

double configFloat(const YAML::Node& node) {
    Value v = resolve(node);
    switch (v.kind) {
        case Value::Bool: return v.boolean ? 1 : 0;
        case Value::Int: return static_cast<double>(v.integer);
        case Value::Float: return v.number;
        case Value::Text: return floatFromText(v.text);
        case Value::None: break;
    }
    return 0;
}

std::int64_t configInteger(const YAML::Node& node) {
    Value v = resolve(node);
    switch (v.kind) {
        case Value::Bool: return v.boolean ? 1 : 0;
        case Value::Int: return v.integer;
        case Value::Float: {
            // Cut toward zero; what has no 64-bit integer value (NaN, infinities, too large) gives 0.
            double cut = std::trunc(v.number);
            if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return 0;
            return static_cast<std::int64_t>(cut);
        }
        case Value::Text: return integerFromText(v.text);
        case Value::None: break;
    }
    return 0;
}

void readConfig() {
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    if (ec) dir = ".";
    ConfigLoad load = loadConfig(dir);
    if (!load) {
        logger.error().str("error", load.error()).msg("read config.txt error");
        print(format("解析配置文件出错: %s\n", load.error().c_str()));
        throw ImmediateExit{1};
    }
    auto value = [&](const char* key) {
        auto it = load->find(key);
        return it == load->end() ? YAML::Node() : it->second;
    };
    exchangeRate = configFloat(value("exchangerate"));
    interval = configInteger(value("interval"));
    httpProxy = configInteger(value("httpproxy"));
}

}  // namespace skinprofit
