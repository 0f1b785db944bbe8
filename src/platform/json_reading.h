// Reading JSON replies and files by dotted paths ("data.items", "asset_info.paintwear").
//
// Every value is read in one of five readings; a missing value gives the empty result of its
// reading:
//   string()  the content of a JSON string; empty for any other value
//   text()    a string's content, a number's decimal form, true/false, the compact JSON text of an
//             array or object; empty for null
//   integer() a number without its fraction, a string of an optional "-" and decimal digits,
//             1 for true; else 0 (saturating at the 64-bit limits)
//   number()  a number's value, a string read as a decimal number (0 when it is none), 1 for
//             true; else 0
//   boolean() true for true, a non-zero number, or the string "1", "t" or "true" in any case
//
// Integers keep their exact value up to 64 bits (a 17-digit Steam id stays exact); larger integers
// are held as doubles rather than failing the whole text. Any bytes give a defined result: text
// that is not exactly one JSON value parses to a missing value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skinprofit {

// Deeper nesting than this counts as invalid: it would only come from a hostile or broken reply,
// and writing such a value back as text would recurse that deep.
inline constexpr std::size_t kMaxJsonDepth = 512;

class JsonValue {
public:
    JsonValue() = default;  // a missing value

    bool exists() const { return node_ != nullptr; }
    bool isNull() const;
    bool isString() const;
    bool isNumber() const;
    bool isArray() const;
    bool isObject() const;

    // The value at a dotted path below this one (an empty path is this value). A component that
    // is all digits also indexes an array.
    JsonValue get(std::string_view path) const;

    std::string string(std::string_view path = {}) const;
    std::string text(std::string_view path = {}) const;
    std::int64_t integer(std::string_view path = {}) const;
    double number(std::string_view path = {}) const;
    bool boolean(std::string_view path = {}) const;

    // The elements of an array in order; empty for any other value.
    std::vector<JsonValue> elements() const;
    // The members of an object (by key order); empty for any other value. A key given twice in the
    // text keeps its last value.
    std::vector<std::pair<std::string, JsonValue>> members() const;

private:
    friend JsonValue parseJson(std::string_view text);
    JsonValue(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
        : root_(std::move(root)), node_(node) {}

    std::shared_ptr<const nlohmann::json> root_;  // keeps the parsed text alive
    const nlohmann::json* node_ = nullptr;
};

// Parses a whole text; a missing value when it is not exactly one valid JSON value (a leading
// byte-order mark, trailing text and nesting deeper than kMaxJsonDepth included).
JsonValue parseJson(std::string_view text);

// Whether the whole text is exactly one valid JSON value, with optional JSON white space around it.
bool isValidJson(std::string_view text);

// The float reading of a text: a decimal number (optional sign, fraction, exponent; also "inf",
// "infinity" and "nan" in any case), else 0. Out-of-range values give the infinities or 0.
double readDecimal(std::string_view text);

}  // namespace skinprofit
