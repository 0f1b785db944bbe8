// Reading JSON replies and files by dotted paths ("data.items", "asset_info.paintwear").
//
// The reader takes the text as it stands and does not validate it: every byte up to and including
// the space counts as blank between tokens, a fault inside one string does not hide the values
// around it, and a text cut off mid-way reads what stands complete before the cut. Only
// isValidJson() judges whether a text is valid JSON.
//
// Every value is read in one of five readings; a missing value gives the empty result of its
// reading:
//   string()  the content of a JSON string; empty for any other value
//   text()    a string's content, a number's written form, true/false, the raw text of an array or
//             object (byte for byte as in the document); empty for null
//   integer() a number without its fraction, a string of an optional "-" and decimal digits,
//             1 for true; else 0 (saturating at the 64-bit limits)
//   number()  a number's value, a string read as a decimal number (0 when it is none), 1 for
//             true; else 0
//   boolean() true for true, a non-zero number, or the string "1", "t" or "true" in any case
//
// Integers keep their exact value up to 64 bits (a 17-digit Steam id stays exact); larger integers
// are read as doubles. Any bytes give a defined result.
//
// How faults read:
//   - a broken escape, a lone surrogate or bytes that are not UTF-8 inside a string read as
//     U+FFFD in place of the broken part (one per maximal broken sequence);
//   - a string, number or literal that the end of the text cuts off is missing, and so is an object
//     member whose value is missing; arrays and objects that the end cuts off hold the values that
//     stand complete before the cut (their text runs to the end);
//   - a token that is no JSON value (a bare word, "1.2.3") is a missing value in its place; missing
//     commas and colons are not needed, doubled commas are skipped, and a closing bracket of either
//     kind closes the innermost open array or object;
//   - bytes after the first value are not read; a text whose first token cannot begin a value (a
//     byte-order mark, say) is a missing value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skinprofit {

// Deeper nesting than this makes the whole text a missing value: it only comes from a hostile or
// broken reply.
inline constexpr std::size_t kMaxJsonDepth = 512;

namespace json_detail {
struct Document;
}

class JsonValue {
public:
    JsonValue() = default;  // a missing value

    bool exists() const;
    bool isNull() const;
    bool isString() const;
    bool isNumber() const;
    bool isArray() const;
    bool isObject() const;

    // The value at a dotted path below this one (an empty path is this value). A component that
    // is all digits also indexes an array. Of a key given twice in an object, the last counts.
    JsonValue get(std::string_view path) const;

    std::string string(std::string_view path = {}) const;
    std::string text(std::string_view path = {}) const;
    std::int64_t integer(std::string_view path = {}) const;
    double number(std::string_view path = {}) const;
    bool boolean(std::string_view path = {}) const;

    // The elements of an array in order; empty for any other value.
    std::vector<JsonValue> elements() const;
    // The members of an object (by key order, bytewise); empty for any other value. A key given
    // twice in the text keeps its last value.
    std::vector<std::pair<std::string, JsonValue>> members() const;

private:
    friend JsonValue parseJson(std::string_view text);
    JsonValue(std::shared_ptr<const json_detail::Document> doc, std::uint32_t node)
        : doc_(std::move(doc)), node_(node) {}

    std::shared_ptr<const json_detail::Document> doc_;  // keeps the text and its index alive
    std::uint32_t node_ = 0;
};

// Reads the first JSON value of a text (see above for how faults read). The text is copied.
JsonValue parseJson(std::string_view text);

// Whether the whole text (every byte of it) is exactly one valid JSON value, with optional JSON
// white space around it; nesting deeper than kMaxJsonDepth and numbers beyond a double's range are
// refused.
bool isValidJson(std::string_view text);

// The float reading of a text: a decimal number (optional sign, fraction, exponent; also "inf",
// "infinity" and "nan" in any case), else 0. Out-of-range values give the infinities or 0.
double readDecimal(std::string_view text);

}  // namespace skinprofit
