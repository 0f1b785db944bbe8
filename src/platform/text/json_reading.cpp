#include "platform/text/json_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace skinprofit {

namespace json_detail {

enum class Kind : std::uint8_t { Junk, Null, True, False, Number, String, Array, Object };

// One value of the text. Arrays and objects are followed by their contents (an object by its key
// and value nodes in turn); `after` is the index just past a node's whole subtree.
struct Node {
    std::uint32_t begin;  // first byte (the quote of a string, the bracket of an array)
    std::uint32_t end;    // one past the last byte
    std::uint32_t after;
    Kind kind;
    bool plain;  // a string without escapes and non-ASCII bytes: its content is its raw text
};

struct Document {
    std::string text;
    std::vector<Node> nodes;
};

}  // namespace json_detail

namespace {

using json_detail::Document;
using json_detail::Kind;
using json_detail::Node;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

bool isBlank(unsigned char c) { return c <= 0x20; }

// Bytes that end a bare token (a number or a literal).
bool endsBareToken(unsigned char c) {
    return c <= 0x20 || c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{' || c == '"';
}

enum class NumberToken { None, Integer, Fraction };

// -?digits(.digits)?([eE][+-]?digits)?, leading zeros allowed; an integer without the two optional
// parts.
NumberToken readNumberToken(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    auto digits = [&] {
        std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > start;
    };
    if (!digits()) return NumberToken::None;
    NumberToken shape = NumberToken::Integer;
    if (i < t.size() && t[i] == '.') {
        ++i;
        shape = NumberToken::Fraction;
        if (!digits()) return NumberToken::None;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        shape = NumberToken::Fraction;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return NumberToken::None;
    }
    return i == t.size() ? shape : NumberToken::None;
}

// Builds the node index of a text in one pass, without recursion.
class Indexer {
public:
    explicit Indexer(Document& doc) : doc_(doc), text_(doc.text), n_(text_.size()) {}

    // False when the text holds no value or nests deeper than allowed.
    bool run() {
        skipBlanks();
        if (pos_ >= n_) return false;
        unsigned char c = byte();
        if (c == '{' || c == '[') {
            open(c);
            if (!loop()) return false;
        } else if (!leaf(false)) {
            return false;
        }
        return doc_.nodes[0].kind != Kind::Junk;
    }

private:
    struct Frame {
        std::uint32_t node;
        bool object;
        enum State : std::uint8_t { ExpectKey, AfterKey, ExpectValue, AfterValue } state;
        std::uint32_t key;  // index of the pending key's node
    };

    unsigned char byte() const { return static_cast<unsigned char>(text_[pos_]); }
    void skipBlanks() {
        while (pos_ < n_ && isBlank(byte())) ++pos_;
    }

    void open(unsigned char c) {
        auto index = static_cast<std::uint32_t>(doc_.nodes.size());
        doc_.nodes.push_back(
            {static_cast<std::uint32_t>(pos_), 0, 0, c == '{' ? Kind::Object : Kind::Array, false});
        frames_.push_back({index, c == '{', Frame::ExpectKey, kNone});
        ++pos_;
    }

    void close(std::size_t end) {
        Frame& f = frames_.back();
        // A key without a value is no member.
        if (f.object && (f.state == Frame::AfterKey || f.state == Frame::ExpectValue))
            doc_.nodes.resize(f.key);
        Node& node = doc_.nodes[f.node];
        node.end = static_cast<std::uint32_t>(end);
        node.after = static_cast<std::uint32_t>(doc_.nodes.size());
        frames_.pop_back();
    }

    // Reads the values of open arrays and objects until the outermost closes or the text ends.
    bool loop() {
        while (!frames_.empty()) {
            skipBlanks();
            if (pos_ >= n_) {
                while (!frames_.empty()) close(n_);
                return true;
            }
            unsigned char c = byte();
            Frame& f = frames_.back();
            if (c == '}' || c == ']') {
                ++pos_;
                close(pos_);
                continue;
            }
            if (c == ',') {
                ++pos_;
                if (f.object) {
                    if (f.state == Frame::AfterKey || f.state == Frame::ExpectValue) doc_.nodes.resize(f.key);
                    f.state = Frame::ExpectKey;
                }
                continue;
            }
            if (c == ':') {
                ++pos_;
                if (f.object && f.state == Frame::AfterKey) f.state = Frame::ExpectValue;
                continue;
            }
            if (f.object) {
                if (f.state == Frame::ExpectKey || f.state == Frame::AfterValue) {
                    f.key = static_cast<std::uint32_t>(doc_.nodes.size());
                    f.state = Frame::AfterKey;
                } else {
                    f.state = Frame::AfterValue;
                }
            }
            if (c == '{' || c == '[') {
                if (frames_.size() >= kMaxJsonDepth) return false;
                open(c);
            } else if (!leaf(true)) {
                // Cut off by the end of the text: what stands before it is kept, less the key whose
                // value was cut.
                Frame& cut = frames_.back();
                if (cut.object && cut.state == Frame::AfterValue) doc_.nodes.resize(cut.key);
                cut.state = Frame::ExpectKey;
                while (!frames_.empty()) close(n_);
                return true;
            }
        }
        return true;
    }

    // Reads a string or a bare token at pos_; false when the end of the text cuts it off (inside an
    // array or object) or, for a string, at all.
    bool leaf(bool nested) {
        std::size_t begin = pos_;
        if (byte() == '"') {
            bool plain = true;
            std::size_t i = pos_ + 1;
            for (;;) {
                if (i >= n_) return false;
                auto c = static_cast<unsigned char>(text_[i]);
                if (c == '"') break;
                if (c == '\\') {
                    plain = false;
                    i += 2;
                    continue;
                }
                if (c >= 0x80) plain = false;
                ++i;
            }
            pos_ = i + 1;
            push(begin, pos_, Kind::String, plain);
            return true;
        }
        std::size_t i = pos_;
        while (i < n_ && !endsBareToken(static_cast<unsigned char>(text_[i]))) ++i;
        if (i == pos_) ++i;  // a lone byte that cannot begin anything: skipped as a junk value
        if (i >= n_ && nested) return false;
        pos_ = i;
        std::string_view token(text_.data() + begin, i - begin);
        const NumberToken number = readNumberToken(token);
        Kind kind = token == "true"               ? Kind::True
                    : token == "false"            ? Kind::False
                    : token == "null"             ? Kind::Null
                    : number != NumberToken::None ? Kind::Number
                                                  : Kind::Junk;
        push(begin, i, kind, number == NumberToken::Integer);
        return true;
    }

    void push(std::size_t begin, std::size_t end, Kind kind, bool plain) {
        auto index = static_cast<std::uint32_t>(doc_.nodes.size());
        doc_.nodes.push_back(
            {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), index + 1, kind, plain});
    }

    Document& doc_;
    const std::string& text_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
};

// ---- Strings --------------------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "\uXXXX" escape: the code unit (-1 when the four hex digits are not all there) and how many
// bytes were read (the escape up to its last hex digit).
struct UnicodeEscape {
    long unit = -1;
    std::size_t length = 0;
};

// Reads the escape at raw[i] (raw[i] == '\\', raw[i + 1] == 'u').
UnicodeEscape unicodeEscape(std::string_view raw, std::size_t i) {
    long unit = 0;
    std::size_t k = i + 2;
    for (; k < i + 6 && k < raw.size(); ++k) {
        int h = hexValue(raw[k]);
        if (h < 0) break;
        unit = unit * 16 + h;
    }
    const std::size_t length = k - i;
    return {length == 6 ? unit : -1, length};
}

// The content of a string from its raw text between the quotes.
std::string decodeString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\\') {
            char e = i + 1 < raw.size() ? raw[i + 1] : '\0';
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    i += 2;
                    continue;
                case 'b':
                    out.push_back('\b');
                    i += 2;
                    continue;
                case 'f':
                    out.push_back('\f');
                    i += 2;
                    continue;
                case 'n':
                    out.push_back('\n');
                    i += 2;
                    continue;
                case 'r':
                    out.push_back('\r');
                    i += 2;
                    continue;
                case 't':
                    out.push_back('\t');
                    i += 2;
                    continue;
                case 'u': {
                    const UnicodeEscape escape = unicodeEscape(raw, i);
                    const long unit = escape.unit;
                    i += escape.length;
                    if (unit < 0) {
                        utf8::append(out, utf8::kReplacementCharacter);
                    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                        const UnicodeEscape low = i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u'
                                                      ? unicodeEscape(raw, i)
                                                      : UnicodeEscape{};
                        if (low.unit >= 0xDC00 && low.unit <= 0xDFFF) {
                            utf8::append(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                                  (static_cast<std::uint32_t>(low.unit) - 0xDC00));
                            i += low.length;
                        } else {
                            utf8::append(out, utf8::kReplacementCharacter);  // a lone high surrogate
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        utf8::append(out, utf8::kReplacementCharacter);  // a lone low surrogate
                    } else {
                        utf8::append(out, static_cast<std::uint32_t>(unit));
                    }
                    continue;
                }
                default:
                    // An unknown escape: the backslash and an ASCII byte after it read as one
                    // U+FFFD; a non-ASCII character after it is read on its own.
                    utf8::append(out, utf8::kReplacementCharacter);
                    i += static_cast<unsigned char>(e) < 0x80 && i + 1 < raw.size() ? 2 : 1;
                    continue;
            }
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // One U+FFFD for each maximal broken subpart.
        utf8::Character read = utf8::decode(raw.substr(i));
        if (read.wellFormed) {
            out.append(raw.substr(i, read.length));
        } else {
            out += utf8::kReplacement;
        }
        i += read.length;
    }
    return out;
}

// ---- Numbers --------------------------------------------------------------------------------------

std::int64_t saturatingInteger(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// An optional "-" and at least one decimal digit, nothing else; saturates at the 64-bit limits.
std::int64_t readIntegerText(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        auto digit = static_cast<std::uint64_t>(c - '0');
        magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
    }
    if (negative) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        return magnitude >= kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(magnitude);
}

// A number token's value: integers that fit 64 bits exactly (signed, or unsigned when positive),
// everything else as the correctly rounded double.
struct NumberValue {
    enum { Signed, Unsigned, Double } form;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;

    double asDouble() const {
        return form == Signed ? static_cast<double>(i) : form == Unsigned ? static_cast<double>(u) : d;
    }
};

NumberValue numberValue(std::string_view token, bool integral) {
    NumberValue v{NumberValue::Double};
    if (integral) {
        bool negative = token.front() == '-';
        std::string_view digits = negative ? token.substr(1) : token;
        std::uint64_t magnitude = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error == std::errc{} && end == digits.data() + digits.size()) {
            constexpr auto kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative && magnitude <= kMaxSigned) {
                v.form = NumberValue::Signed;
                v.i = static_cast<std::int64_t>(magnitude);
                return v;
            }
            if (!negative) {
                v.form = NumberValue::Unsigned;
                v.u = magnitude;
                return v;
            }
            if (magnitude <= kMaxSigned + 1) {
                v.form = NumberValue::Signed;
                v.i = magnitude == kMaxSigned + 1 ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
                return v;
            }
        }
    }
    v.d = readDecimal(token);
    return v;
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

double readDecimal(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    // from_chars takes a minus itself but no plus; a sign after a sign is not a number.
    if (body.empty() || (body.data() != text.data() && body.front() == '-')) return 0;
    double value = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return 0;
    if (error == std::errc::result_out_of_range) {
        // Too large gives the infinity of its sign, too small gives zero.
        std::string copy(body);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (error != std::errc{}) return 0;
    return value;
}

// ---- Values ---------------------------------------------------------------------------------------

namespace {

const Node* nodeOf(const std::shared_ptr<const Document>& doc, std::uint32_t index) {
    return doc ? &doc->nodes[index] : nullptr;
}

std::string_view rawOf(const Document& doc, const Node& node) {
    return std::string_view(doc.text).substr(node.begin, node.end - node.begin);
}

std::string stringContent(const Document& doc, const Node& node) {
    std::string_view inner = rawOf(doc, node).substr(1, node.end - node.begin - 2);
    return node.plain ? std::string(inner) : decodeString(inner);
}

bool keyEquals(const Document& doc, const Node& key, std::string_view wanted) {
    if (key.kind != Kind::String) return false;
    if (key.plain) return rawOf(doc, key).substr(1, key.end - key.begin - 2) == wanted;
    return stringContent(doc, key) == wanted;
}

NumberValue numberOf(const Document& doc, const Node& node) {
    return numberValue(rawOf(doc, node), node.plain);
}

}  // namespace

bool JsonValue::exists() const { return doc_ && doc_->nodes[node_].kind != Kind::Junk; }
bool JsonValue::isNull() const { return doc_ && doc_->nodes[node_].kind == Kind::Null; }
bool JsonValue::isString() const { return doc_ && doc_->nodes[node_].kind == Kind::String; }
bool JsonValue::isNumber() const { return doc_ && doc_->nodes[node_].kind == Kind::Number; }
bool JsonValue::isArray() const { return doc_ && doc_->nodes[node_].kind == Kind::Array; }
bool JsonValue::isObject() const { return doc_ && doc_->nodes[node_].kind == Kind::Object; }

JsonValue JsonValue::get(std::string_view path) const {
    if (!exists()) return {};
    const Document& doc = *doc_;
    std::uint32_t index = node_;
    while (!path.empty()) {
        std::size_t dot = path.find('.');
        std::string_view key = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        const Node& node = doc.nodes[index];
        std::uint32_t found = kNone;
        if (node.kind == Kind::Object) {
            // Every member is looked at: of a key given twice, the last counts.
            for (std::uint32_t k = index + 1; k < node.after;) {
                std::uint32_t v = doc.nodes[k].after;
                if (keyEquals(doc, doc.nodes[k], key)) found = v;
                k = doc.nodes[v].after;
            }
        } else if (node.kind == Kind::Array && isDigits(key)) {
            std::size_t wanted = 0;
            auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), wanted);
            if (error == std::errc{} && end == key.data() + key.size()) {
                std::size_t i = 0;
                for (std::uint32_t k = index + 1; k < node.after; k = doc.nodes[k].after, ++i) {
                    if (i == wanted) {
                        found = k;
                        break;
                    }
                }
            }
        }
        if (found == kNone || doc.nodes[found].kind == Kind::Junk) return {};
        index = found;
    }
    return JsonValue(doc_, index);
}

std::string JsonValue::string(std::string_view path) const {
    JsonValue value = get(path);
    return value.isString() ? stringContent(*value.doc_, value.doc_->nodes[value.node_]) : std::string{};
}

std::string JsonValue::text(std::string_view path) const {
    JsonValue value = get(path);
    const Node* node = nodeOf(value.doc_, value.node_);
    if (node == nullptr) return {};
    switch (node->kind) {
        case Kind::String: return stringContent(*value.doc_, *node);
        case Kind::Number:
        case Kind::Array:
        case Kind::Object: return std::string(rawOf(*value.doc_, *node));
        case Kind::True: return "true";
        case Kind::False: return "false";
        default: return {};
    }
}

std::int64_t JsonValue::integer(std::string_view path) const {
    JsonValue value = get(path);
    const Node* node = nodeOf(value.doc_, value.node_);
    if (node == nullptr) return 0;
    switch (node->kind) {
        case Kind::Number: {
            NumberValue n = numberOf(*value.doc_, *node);
            if (n.form == NumberValue::Signed) return n.i;
            if (n.form == NumberValue::Unsigned) return std::numeric_limits<std::int64_t>::max();
            return saturatingInteger(n.d);
        }
        case Kind::String: return readIntegerText(stringContent(*value.doc_, *node));
        case Kind::True: return 1;
        default: return 0;
    }
}

double JsonValue::number(std::string_view path) const {
    JsonValue value = get(path);
    const Node* node = nodeOf(value.doc_, value.node_);
    if (node == nullptr) return 0;
    switch (node->kind) {
        case Kind::Number: return numberOf(*value.doc_, *node).asDouble();
        case Kind::String: return readDecimal(stringContent(*value.doc_, *node));
        case Kind::True: return 1;
        default: return 0;
    }
}

bool JsonValue::boolean(std::string_view path) const {
    JsonValue value = get(path);
    const Node* node = nodeOf(value.doc_, value.node_);
    if (node == nullptr) return false;
    switch (node->kind) {
        case Kind::True: return true;
        case Kind::Number: return numberOf(*value.doc_, *node).asDouble() != 0;
        case Kind::String: {
            std::string s = ascii::lower(stringContent(*value.doc_, *node));
            if (s.size() > 4) return false;
            return s == "1" || s == "t" || s == "true";
        }
        default: return false;
    }
}

std::vector<JsonValue> JsonValue::elements() const {
    std::vector<JsonValue> out;
    if (!isArray()) return out;
    const Document& doc = *doc_;
    for (std::uint32_t k = node_ + 1; k < doc.nodes[node_].after; k = doc.nodes[k].after)
        out.push_back(JsonValue(doc_, k));
    return out;
}

std::vector<std::pair<std::string, JsonValue>> JsonValue::members() const {
    std::vector<std::pair<std::string, JsonValue>> out;
    if (!isObject()) return out;
    const Document& doc = *doc_;
    for (std::uint32_t k = node_ + 1; k < doc.nodes[node_].after;) {
        std::uint32_t v = doc.nodes[k].after;
        if (doc.nodes[k].kind == Kind::String)
            out.emplace_back(stringContent(doc, doc.nodes[k]), JsonValue(doc_, v));
        k = doc.nodes[v].after;
    }
    // By key; of a key given twice, the last value stays.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, JsonValue>> unique;
    unique.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
        unique.push_back(std::move(out[i]));
    }
    return unique;
}

JsonValue parseJson(std::string_view text) {
    // Offsets are 32-bit: a longer text is read as if cut there.
    text = text.substr(0, std::numeric_limits<std::uint32_t>::max() - 1);
    auto doc = std::make_shared<Document>();
    doc->text.assign(text);
    // About one value per 16 bytes in typical replies; saves most regrowth of the index.
    doc->nodes.reserve(text.size() / 16 + 16);
    Indexer indexer(*doc);
    if (!indexer.run()) return {};
    return JsonValue(std::move(doc), 0);
}

// ---- Validation -----------------------------------------------------------------------------------

namespace {

// The deepest nesting of arrays and objects in the text, counting only brackets outside strings.
// Stops counting once the limit is passed.
bool nestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

bool isValidJson(std::string_view text) {
    // The parser below takes a NUL byte for the end of the text and skips a byte-order mark; JSON
    // has neither, so either makes the text invalid here.
    if (text.find('\0') != std::string_view::npos || text.substr(0, 3) == "\xEF\xBB\xBF") return false;
    if (!nestingWithinLimit(text)) return false;
    try {
        return nlohmann::json::accept(text);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace skinprofit
