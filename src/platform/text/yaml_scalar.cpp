/*
 * Turns scalar texts into values along two separate routes. resolveScalar lets the tag decide
 * whether the text is resolved by the core schema or kept as text, and reports the kind it found.
 * integerFromText and floatFromText instead read a text as the number the caller wants, accept
 * other spellings, and give 0 for what they cannot read. Both routes share the digit, sign and
 * decimal float helpers, so a change to one of these affects both.
 */
#include "platform/text/yaml_scalar.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

// ---- Number literals ------------------------------------------------------------------------------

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
    // Letters count up to 35, so the base decides: 'f' is 15 and passes for base 16, 'g' is 16 and
    // does not.
    return value < base;
}

bool allDigits(std::string_view text, int base) {
    // Without this a lone "-" would pass as an integer once its sign is cut off.
    if (text.empty()) return false;
    for (char c : text) {
        if (!isDigitIn(c, base)) return false;
    }
    return true;
}

// Underscores may stand only between two digits, or between a base prefix and a digit.
bool underscoresWellPlaced(std::string_view text) {
    // Traced: "1_0" passes, "1__0" fails at the second underscore, "_1" at the first, and "0x_1"
    // passes because the prefix counts as a digit.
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
        // The letters a to f are digits only after 0x.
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
    // A trailing underscore has no digit after it.
    return saw != '_';
}

// Unsigned digits in `base`, underscores skipped when allowed; nullopt when not a number or too big.
std::optional<std::uint64_t> parseUnsigned(std::string_view digits, int base, bool underscoresAllowed) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        // Only skips; where underscores may stand is checked by the caller beforehand.
        if (c == '_' && underscoresAllowed) continue;
        if (!isDigitIn(c, base)) return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c <= '9' ? c - '0' : ascii::toLower(c) - 'a' + 10);
        // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10,
        // 1844674407370955161 may still take the digit 5, which gives the largest 64-bit value,
        // but not 6.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / static_cast<std::uint64_t>(base)) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + digit;
    }
    return value;
}

// The negative range is one larger: magnitude 9223372036854775808 is valid only with a minus sign.
// It is returned as the minimum directly, because it has no positive int64_t counterpart to
// negate.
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
    // The sign goes first so that the prefix is found behind it: "-0x10" gives -16.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    int base = 10;
    if (text[0] == '0') {
        // A prefix needs at least one character after it; a bare "0x" falls to the octal branch,
        // which refuses the 'x'.
        char prefix = text.size() >= 3 ? ascii::toLower(text[1]) : '\0';
        if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
            base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : 16;
            digits = text.substr(2);
        } else {
            // A leading zero alone means octal here: "010" gives 8, and "08" is no number.
            base = 8;
            digits = text.substr(1);
            if (digits.empty()) return 0;
        }
    }
    bool hasUnderscore = text.find('_') != std::string_view::npos;
    // Checks the text with its prefix still on, as an underscore right after the prefix is
    // allowed.
    if (hasUnderscore && !underscoresWellPlaced(text)) return std::nullopt;
    auto magnitude = parseUnsigned(digits, base, true);
    if (!magnitude) return std::nullopt;
    return applySign(*magnitude, negative);
}

// Drops a tail made of a point and one or more zeros: "5.00" -> "5"; "5." and "5.5" stay.
std::string_view dropZeroFraction(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '0') --end;
    // The point is required, so the zeros of "100" are kept.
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
    // Digits on both sides of the point are counted together: "5." and ".5" pass, "." does not.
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
    // from_chars takes no plus sign. The literal check above guarantees a non-empty text and keeps
    // out the words "inf" and "nan", which from_chars would accept.
    if (text[0] == '+') text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value out of a double's range, such as 1e999, is refused too.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- The core schema ------------------------------------------------------------------------------

ScalarValue makeText(std::string text) {
    ScalarValue v;
    v.kind = ScalarValue::Text;
    v.text = std::move(text);
    return v;
}

ScalarValue makeFloat(double number) {
    ScalarValue v;
    v.kind = ScalarValue::Float;
    v.number = number;
    return v;
}

// An integer of the core schema in `base`; one that does not fit 64 bits is kept as a float.
ScalarValue makeInteger(std::string_view digits, int base, bool negative) {
    // 9223372036854775808 fails in applySign and goes on to the float below; with a minus sign it
    // is still an Int.
    if (auto magnitude = parseUnsigned(digits, base, false)) {
        if (auto value = applySign(*magnitude, negative)) {
            ScalarValue v;
            v.kind = ScalarValue::Int;
            v.integer = *value;
            return v;
        }
    }
    double number = 0;
    if (base == 10) {
        std::from_chars(digits.data(), digits.data() + digits.size(), number);  // correctly rounded
    } else {
        // Past 53 significant bits the steps of this sum may round.
        for (char c : digits) number = number * base + (c <= '9' ? c - '0' : ascii::toLower(c) - 'a' + 10);
    }
    return makeFloat(negative ? -number : number);
}

// A plain scalar resolved by the YAML 1.2 core schema.
ScalarValue resolvePlain(const std::string& text) {
    // Taking the empty text here also makes the reads of view[0] below valid.
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return {};
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
        text == "FALSE") {
        ScalarValue v;
        v.kind = ScalarValue::Bool;
        v.boolean = text[0] == 't' || text[0] == 'T';
        return v;
    }
    std::string_view view = text;
    // The prefixes are matched in lower case and without a sign, so "0X1F" and "-0x1F" end up as
    // text.
    if (view.size() > 2 && view[0] == '0' && view[1] == 'o' && allDigits(view.substr(2), 8)) {
        return makeInteger(view.substr(2), 8, false);
    }
    if (view.size() > 2 && view[0] == '0' && view[1] == 'x' && allDigits(view.substr(2), 16)) {
        return makeInteger(view.substr(2), 16, false);
    }
    bool negative = view[0] == '-';
    std::string_view unsignedPart = (view[0] == '-' || view[0] == '+') ? view.substr(1) : view;
    // Leading zeros stay decimal: "010" is 10 here but 8 in integerFromText. This must come before
    // the float test, which would accept "12" as well.
    if (allDigits(unsignedPart, 10)) return makeInteger(unsignedPart, 10, negative);
    if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
        return makeFloat(negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
    }
    // Compared with the sign still on, so "-.nan" is text.
    if (view == ".nan" || view == ".NaN" || view == ".NAN") {
        return makeFloat(std::numeric_limits<double>::quiet_NaN());
    }
    if (auto number = parseDecimalFloat(view)) return makeFloat(*number);
    return makeText(text);
}

}  // namespace

ScalarValue resolveScalar(std::string_view tag, const std::string& text) {
    // A number, bool or null tag does not force its kind: a text tagged int that reads "1.5" still
    // resolves to a Float, and "yes" to Text.
    if (tag == "?" || tag == "tag:yaml.org,2002:null" || tag == "tag:yaml.org,2002:bool" ||
        tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") {
        return resolvePlain(text);
    }
    return makeText(text);
}

double floatFromText(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    bool signed_ = !rest.empty() && (rest[0] == '+' || rest[0] == '-');
    if (signed_) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (ascii::equalsIgnoringCase(rest, "inf") || ascii::equalsIgnoringCase(rest, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // A signed "nan" is not taken and ends as 0.
    if (!signed_ && ascii::equalsIgnoringCase(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Passes the whole text, since parseDecimalFloat handles the sign itself. A caller cannot tell
    // an unreadable text from a real 0.
    return parseDecimalFloat(text).value_or(0);
}

std::int64_t integerFromText(std::string_view text) {
    // "5.00" loses its fraction and gives 5, while "5.5" keeps the point, which is no digit, and
    // gives 0.
    return parseIntegerLiteral(dropZeroFraction(text)).value_or(0);
}

}  // namespace skinprofit
