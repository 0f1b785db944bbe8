// Fuzz target for the JSON readings. Any bytes must read without a crash. On every text that a
// strict parser (nlohmann) accepts, the tolerant reader must agree with it: the same kinds, the same
// string contents, numbers and members, and each reading must be what that reading gives for the
// strictly parsed value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/text/json_reading.h"

using nlohmann::json;
using skinprofit::JsonValue;

namespace {

[[noreturn]] void fail(const char* what, std::string_view path) {
    std::fprintf(stderr, "mismatch: %s at \"%.*s\"\n", what, static_cast<int>(path.size()), path.data());
    std::abort();
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The integer reading of a double: truncation toward zero, saturating at the 64-bit limits.
std::int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// The integer reading of a string: an optional "-" and decimal digits, else 0; saturating.
std::int64_t integerOfText(std::string_view s) {
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty()) return 0;
    // Exact in 128 bits until it passes the limits, then pinned.
    __int128 magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > (static_cast<__int128>(1) << 64)) magnitude = static_cast<__int128>(1) << 64;
    }
    __int128 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool booleanOfText(const std::string& s) {
    std::string lower;
    for (char c : s) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower == "1" || lower == "t" || lower == "true";
}

struct Expected {
    std::string string, text;
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;
};

// What each reading gives for a strictly parsed value; the text of a number, an array or an
// object is checked apart (it is the raw text of the document).
Expected expectedOf(const json& j) {
    Expected e;
    switch (j.type()) {
        case json::value_t::string: {
            e.string = j.get<std::string>();
            e.text = e.string;
            e.integer = integerOfText(e.string);
            e.number = skinprofit::readDecimal(e.string);
            e.boolean = booleanOfText(e.string);
            break;
        }
        case json::value_t::number_integer:
            e.integer = j.get<std::int64_t>();
            e.number = static_cast<double>(e.integer);
            e.boolean = e.integer != 0;
            break;
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            e.integer = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                            ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(u);
            e.number = static_cast<double>(u);
            e.boolean = u != 0;
            break;
        }
        case json::value_t::number_float:
            e.number = j.get<double>();
            e.integer = truncated(e.number);
            e.boolean = e.number != 0;
            break;
        case json::value_t::boolean:
            e.boolean = j.get<bool>();
            e.text = e.boolean ? "true" : "false";
            e.integer = e.boolean ? 1 : 0;
            e.number = e.boolean ? 1 : 0;
            break;
        default: break;
    }
    return e;
}

bool addressable(const std::string& key) { return !key.empty() && key.find('.') == std::string::npos; }

void compareReadings(const JsonValue& v, const json& j, const std::string& path) {
    if (!v.exists()) fail("missing value", path);
    if (v.isNull() != j.is_null()) fail("null", path);
    if (v.isString() != j.is_string()) fail("string kind", path);
    if (v.isNumber() != j.is_number()) fail("number kind", path);
    if (v.isArray() != j.is_array()) fail("array kind", path);
    if (v.isObject() != j.is_object()) fail("object kind", path);
    Expected e = expectedOf(j);
    if (v.string() != e.string) fail("string()", path);
    if (v.integer() != e.integer) fail("integer()", path);
    if (!sameDouble(v.number(), e.number)) fail("number()", path);
    if (v.boolean() != e.boolean) fail("boolean()", path);
    if (j.is_number() || j.is_structured()) {
        // The raw text of the value, read strictly, is the value itself.
        json again = json::parse(v.text(), nullptr, false);
        if (again.is_discarded() || again != j) fail("text() of a number, array or object", path);
    } else if (v.text() != e.text) {
        fail("text()", path);
    }
}

// Compares a value and everything below it. `path` is the dotted path from the root while every
// step is addressable (empty `reachable` otherwise), and the root must find the same value by it.
void compare(const JsonValue& root, const JsonValue& v, const json& j, const std::string& path,
             bool reachable, int depth) {
    compareReadings(v, j, path);
    if (reachable && depth <= 8) compareReadings(root.get(path), j, path);
    if (j.is_array()) {
        auto elements = v.elements();
        if (elements.size() != j.size()) fail("element count", path);
        if (v.get(std::to_string(elements.size())).exists()) fail("index past the end", path);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            std::string index = std::to_string(i);
            std::string sub = path.empty() ? index : path + "." + index;
            compare(root, elements[i], j[i], sub, reachable, depth + 1);
        }
    } else if (j.is_object()) {
        auto members = v.members();
        if (members.size() != j.size()) fail("member count", path);
        std::size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            if (members[i].first != it.key()) fail("member key", path);
            std::string sub = path.empty() ? it.key() : path + "." + it.key();
            bool ok = reachable && addressable(it.key());
            if (addressable(it.key())) compareReadings(v.get(it.key()), it.value(), sub);
            compare(root, members[i].second, it.value(), sub, ok, depth + 1);
        }
    }
}

// Every reading of every value of a tolerant reading: any bytes must give defined results.
void walk(const JsonValue& v, int depth) {
    (void)v.string();
    (void)v.text();
    (void)v.integer();
    (void)v.number();
    (void)v.boolean();
    (void)v.get("0.a.1");
    if (depth > 600) return;
    for (const JsonValue& e : v.elements()) walk(e, depth + 1);
    for (const auto& m : v.members()) {
        (void)v.get(m.first);
        walk(m.second, depth + 1);
    }
}

// Nesting deeper than the reader's limit is refused on purpose.
bool withinDepth(const json& j, std::size_t depth) {
    if (!j.is_structured()) return true;
    if (depth > skinprofit::kMaxJsonDepth) return false;
    for (const auto& e : j) {
        if (!withinDepth(e, depth + 1)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonValue value = skinprofit::parseJson(text);
    walk(value, 0);
    bool valid = skinprofit::isValidJson(text);
    (void)skinprofit::readDecimal(text);

    // The strict parser skips a byte-order mark and takes a NUL byte for the end of the text; JSON
    // has neither, and the reader and the validator read both as what they are.
    if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return 0;
    json strict = json::parse(text.begin(), text.end(), nullptr, false);
    if (strict.is_discarded()) {
        if (valid) fail("isValidJson() accepts what the strict parser refuses", {});
        return 0;
    }
    if (!withinDepth(strict, 1)) return 0;
    if (!valid) fail("isValidJson() refuses what the strict parser accepts", {});
    compare(value, value, strict, {}, true, 0);
    return 0;
}
