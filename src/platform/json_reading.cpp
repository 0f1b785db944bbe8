/*
 * Parses a text into one shared tree and hands out light views of its nodes. parseJson checks the
 * byte-order mark and the nesting before the parser runs, then returns a view of the root. The
 * typed readers first resolve their path through get, then convert by the type of the node they
 * find. A view pairs a pointer to its node with shared ownership of the tree, so it stays usable
 * after the view it came from is gone. A failed parse or lookup gives a view without a node, which
 * the readers turn into their empty result.
 */
#include "platform/json_reading.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/ascii.h"
#include "platform/number_format.h"

namespace skinprofit {

namespace {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects in the text, counting only brackets outside strings.
// Stops counting once the limit is passed.
bool nestingWithinLimit(std::string_view text) {
    // Only the depth matters here: whether brackets match in kind and number is left to the
    // parser. With a limit of 512, the 512th open bracket passes and the 513th returns false.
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
            // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned counter.
            --depth;
        }
    }
    return true;
}

bool startsWithByteOrderMark(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

// Converting a double outside the 64-bit range is undefined in C++, so NaN and both limits are
// handled before the cast. The cast cuts toward zero: -2.9 gives -2.
std::int64_t saturatingInteger(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits.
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
        // The division tests for overflow before multiplying. Once at kMax the value stays there,
        // yet the loop runs on, so a later non-digit still makes the whole text read as 0.
        magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
    }
    if (negative) {
        // 2^63 has no positive signed counterpart to negate, so this magnitude and larger ones go
        // straight to the minimum.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        return magnitude >= kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(magnitude);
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
    // The whole text must be used, so "1.5x" gives 0. This comes before the range check, so
    // "1e999x" also gives 0 and not infinity.
    if (end != body.data() + body.size()) return 0;
    if (error == std::errc::result_out_of_range) {
        // Too large gives the infinity of its sign, too small gives zero.
        std::string copy(body);
        // from_chars leaves value untouched when out of range, so strtod decides between infinity
        // and zero. It needs the terminated copy, as a string_view promises no terminator.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (error != std::errc{}) return 0;
    return value;
}

// False for a missing value, as are the other type tests; exists() tells a missing value from a
// JSON null.
bool JsonValue::isNull() const { return node_ != nullptr && node_->is_null(); }
bool JsonValue::isString() const { return node_ != nullptr && node_->is_string(); }
bool JsonValue::isNumber() const { return node_ != nullptr && node_->is_number(); }
bool JsonValue::isArray() const { return node_ != nullptr && node_->is_array(); }
bool JsonValue::isObject() const { return node_ != nullptr && node_->is_object(); }

// Walks one component at a time: "items.0.name" looks up "items", takes element 0, then looks up
// "name". A key that itself holds a dot cannot be reached, and a trailing dot changes nothing.
JsonValue JsonValue::get(std::string_view path) const {
    const Json* node = node_;
    while (node != nullptr && !path.empty()) {
        std::size_t dot = path.find('.');
        std::string_view key = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (node->is_object()) {
            // In an object a component of digits is an ordinary key; only arrays treat it as an
            // index.
            auto it = node->find(key);
            node = it == node->end() ? nullptr : &*it;
        } else if (node->is_array() && isDigits(key)) {
            std::size_t index = 0;
            auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
            // An index too large for size_t or past the last element gives a missing value.
            // Leading zeros are accepted, so "01" is element 1.
            node = (error == std::errc{} && end == key.data() + key.size() && index < node->size())
                       ? &(*node)[index]
                       : nullptr;
        } else {
            node = nullptr;
        }
    }
    return node == nullptr ? JsonValue{} : JsonValue(root_, node);
}

std::string JsonValue::string(std::string_view path) const {
    JsonValue value = get(path);
    return value.isString() ? value.node_->get_ref<const std::string&>() : std::string{};
}

std::string JsonValue::text(std::string_view path) const {
    JsonValue value = get(path);
    const Json* node = value.node_;
    if (node == nullptr) return {};
    switch (node->type()) {
        case Json::value_t::string: return node->get_ref<const std::string&>();
        case Json::value_t::number_integer: return std::to_string(node->get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(node->get<std::uint64_t>());
        case Json::value_t::number_float: return shortestDecimal(node->get<double>());
        case Json::value_t::boolean: return node->get<bool>() ? "true" : "false";
        case Json::value_t::array:
        // The replace handler substitutes invalid UTF-8, where the default one would throw.
        case Json::value_t::object: return node->dump(-1, ' ', false, Json::error_handler_t::replace);
        default: return {};
    }
}

std::int64_t JsonValue::integer(std::string_view path) const {
    JsonValue value = get(path);
    const Json* node = value.node_;
    if (node == nullptr) return 0;
    switch (node->type()) {
        case Json::value_t::number_integer: return node->get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            // The parser stores non-negative integers as unsigned, so ordinary positive numbers
            // arrive here too; those above the signed maximum are clamped.
            auto n = node->get<std::uint64_t>();
            return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(n);
        }
        case Json::value_t::number_float: return saturatingInteger(node->get<double>());
        // Digits only: the string "12.5" gives 0, while the number 12.5 gives 12.
        case Json::value_t::string: return readIntegerText(node->get_ref<const std::string&>());
        case Json::value_t::boolean: return node->get<bool>() ? 1 : 0;
        default: return 0;
    }
}

// Integers beyond 2^53 may be rounded to the nearest double, so long ids should be read with
// integer() or text().
double JsonValue::number(std::string_view path) const {
    JsonValue value = get(path);
    const Json* node = value.node_;
    if (node == nullptr) return 0;
    if (node->is_number()) return node->get<double>();
    if (node->is_string()) return readDecimal(node->get_ref<const std::string&>());
    if (node->is_boolean()) return node->get<bool>() ? 1 : 0;
    return 0;
}

bool JsonValue::boolean(std::string_view path) const {
    JsonValue value = get(path);
    const Json* node = value.node_;
    if (node == nullptr) return false;
    if (node->is_boolean()) return node->get<bool>();
    if (node->is_number()) return node->get<double>() != 0;
    if (node->is_string()) {
        const std::string& s = node->get_ref<const std::string&>();
        // The longest accepted word, "true", has four characters, so longer strings are refused
        // without making a lower-case copy.
        if (s.size() > 4) return false;
        std::string lower = ascii::lower(s);
        return lower == "1" || lower == "t" || lower == "true";
    }
    return false;
}

std::vector<JsonValue> JsonValue::elements() const {
    std::vector<JsonValue> out;
    if (!isArray()) return out;
    out.reserve(node_->size());
    // Each element shares ownership of the tree, so the result may outlive this value.
    for (const Json& element : *node_) out.push_back(JsonValue(root_, &element));
    return out;
}

std::vector<std::pair<std::string, JsonValue>> JsonValue::members() const {
    std::vector<std::pair<std::string, JsonValue>> out;
    if (!isObject()) return out;
    out.reserve(node_->size());
    for (auto it = node_->begin(); it != node_->end(); ++it)
        out.emplace_back(it.key(), JsonValue(root_, &it.value()));
    return out;
}

JsonValue parseJson(std::string_view text) {
    // nlohmann skips a byte-order mark; a JSON text has none.
    if (startsWithByteOrderMark(text) || !nestingWithinLimit(text)) return {};
    try {
        // With exceptions off, a syntax error comes back as a discarded value; the catch below
        // covers what can still throw, such as a failed allocation.
        auto root = std::make_shared<Json>(Json::parse(text, nullptr, false));
        if (root->is_discarded()) return {};
        // Taken before root is moved from; the move passes on ownership and leaves the node where
        // it is.
        const Json* node = root.get();
        return JsonValue(std::move(root), node);
    } catch (const std::exception&) {
        return {};
    }
}

bool isValidJson(std::string_view text) {
    if (startsWithByteOrderMark(text) || !nestingWithinLimit(text)) return false;
    try {
        // Checks the syntax without building a tree, after the same two checks as parseJson.
        return Json::accept(text);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace skinprofit
