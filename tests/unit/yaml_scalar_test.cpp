// A YAML scalar's value by the core schema, and the number literals a text is read as.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/text/yaml_scalar.h"

namespace skinprofit {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Limits are compared as integers: near 2^63 a double cannot tell neighbours apart, and
// 9223372036854775807 rounds up to 9223372036854775808.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
// Taken from numeric_limits because -9223372036854775808 cannot be written as a plain literal: the
// minus applies to 9223372036854775808, which does not fit in 64 signed bits.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Plain scalars and the core tags resolve by the core schema; every other tag is text.
TEST(YamlScalar, ResolvesByTheCoreSchema) {
    using Kind = ScalarValue::Kind;
    // One double stands for three kinds of value, so kind tells how to read it. A core tag does
    // not force its own kind: "5" tagged as float still resolves to Int. Integers too large for 64
    // bits become Float, as with seventeen hex F digits, which round to 2^68.
    struct Case {
        const char* tag;
        const char* text;
        Kind kind;
        double value;  // the boolean, integer or float; 0 for null and text
    } cases[] = {
        {"?", "", Kind::Null, 0},
        {"?", "~", Kind::Null, 0},
        {"?", "NULL", Kind::Null, 0},
        {"?", "nULL", Kind::Text, 0},
        {"?", "True", Kind::Bool, 1},
        {"?", "FALSE", Kind::Bool, 0},
        {"?", "yes", Kind::Text, 0},  // YAML 1.1's booleans are text
        {"?", "-12", Kind::Int, -12},
        {"?", "+7", Kind::Int, 7},
        {"?", "017", Kind::Int, 17},  // no octal by a bare leading 0
        {"?", "0o17", Kind::Int, 15},
        {"?", "0O17", Kind::Text, 0},
        {"?", "0x1F", Kind::Int, 31},
        {"?", "-0x1F", Kind::Text, 0},  // no sign before a prefix
        {"?", "0o", Kind::Text, 0},
        {"?", "1_000", Kind::Text, 0},
        {"?", "9223372036854775807", Kind::Int, 9223372036854775807.0},
        {"?", "-9223372036854775808", Kind::Int, -9223372036854775808.0},
        {"?", "9223372036854775808", Kind::Float, 9223372036854775808.0},  // beyond 64 bits
        {"?", "0xFFFFFFFFFFFFFFFFF", Kind::Float, 295147905179352825856.0},
        {"?", "2.5e3", Kind::Float, 2500},
        {"?", ".5", Kind::Float, 0.5},
        {"?", "5.", Kind::Float, 5},
        {"?", "-.Inf", Kind::Float, -inf},
        {"?", "+.inf", Kind::Float, inf},
        {"?", "inf", Kind::Text, 0},
        {"?", "7,1", Kind::Text, 0},
        {"tag:yaml.org,2002:int", "5", Kind::Int, 5},
        {"tag:yaml.org,2002:float", "5", Kind::Int, 5},
        {"tag:yaml.org,2002:bool", "true", Kind::Bool, 1},
        {"tag:yaml.org,2002:null", "~", Kind::Null, 0},
        {"!", "5", Kind::Text, 0},  // quoted or block
        {"!", "", Kind::Text, 0},
        {"tag:yaml.org,2002:str", "true", Kind::Text, 0},
        {"!custom", "5", Kind::Text, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        ScalarValue v = resolveScalar(c.tag, c.text);
        EXPECT_EQ(v.kind, c.kind);
        // Switches on the kind that came back, so only the field belonging to it is read. A wrong
        // kind has already been reported by the check above.
        switch (v.kind) {
            case Kind::Bool: EXPECT_EQ(v.boolean, c.value != 0); break;
            case Kind::Int: EXPECT_EQ(static_cast<double>(v.integer), c.value); break;
            case Kind::Float: EXPECT_EQ(v.number, c.value); break;
            case Kind::Text: EXPECT_EQ(v.text, c.text); break;
            case Kind::Null: break;
        }
    }
    EXPECT_EQ(resolveScalar("?", "9223372036854775807").integer, int64Max);  // exact, not via a double
    // NaN is unequal to itself, so EXPECT_EQ on a table value could not pass and these spellings
    // are checked apart.
    for (const char* nan : {".nan", ".NaN", ".NAN"}) {
        ScalarValue v = resolveScalar("?", nan);
        EXPECT_EQ(v.kind, ScalarValue::Float);
        EXPECT_TRUE(std::isnan(v.number)) << nan;
    }
    // A sign is accepted before .inf but not before .nan, which leaves this as text.
    EXPECT_EQ(resolveScalar("?", "-.nan").kind, ScalarValue::Text);
}

// These rules differ from the core schema's: a bare leading 0 means octal, so "017" is 15 here and
// 17 in resolveScalar, a sign may precede a prefix, and single underscores may separate digits. A
// fraction is allowed only if it is all zeros with digits on both sides of the point: "5.00" gives
// 5, while "5.5" and "5." give 0.
TEST(YamlScalar, IntegerFromText) {
    struct Case {
        const char* text;
        // 0 is also the answer for text that is no integer, so "0" and "abc" look alike to the
        // caller. Out-of-range input gives 0 too, neither clamped nor wrapped:
        // "0x8000000000000000" is 2^63, one past the maximum.
        std::int64_t value;
        // clang-format off
    } cases[] = {
        {"5", 5},        {"5.0", 5},      {"5.00", 5},     {"3.0", 3},    {"5.", 0},    {"5.5", 0},
        {".0", 0},       {"0.0", 0},      {"+7", 7},       {"-12", -12},  {"0x1F", 31}, {"0X1f", 31},
        {"-0x10", -16},  {"0o17", 15},    {"017", 15},     {"08", 0},     {"0", 0},     {"0b101", 5},
        {"1_000", 1000}, {"0x_1F", 31},   {"1__0", 0},     {"_1", 0},     {"1_", 0},    {"0x", 0},
        {"-", 0},        {"", 0},         {" 5", 0},       {"5 ", 0},     {"abc", 0},   {"1e3", 0},
        {"7,1", 0},      {"9223372036854775807", int64Max},  {"-9223372036854775808", int64Min},
        {"9223372036854775808", 0},       {"-9223372036854775809", 0},  {"0x8000000000000000", 0},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(integerFromText(c.text), c.value) << '"' << c.text << '"';
}

// Infinity is spelled without the schema's leading dot and in any of the letter cases listed. "5."
// is 5 here though integerFromText gives 0 for it, and hex, underscores and surrounding spaces are
// refused.
TEST(YamlScalar, FloatFromText) {
    struct Case {
        const char* text;
        // Compared exactly, so "7.1" must parse to the same double as the literal 7.1. 0 again
        // marks refused text, and "1e400", too large for a double, gives 0 rather than infinity.
        double value;
        // clang-format off
    } cases[] = {
        {"7.1", 7.1},       {"+7.1", 7.1}, {"-2.5e3", -2500}, {".5", 0.5},     {"5.", 5},    {"1E2", 100},
        {"inf", inf},       {"-Infinity", -inf},              {"+INF", inf},   {"7,1", 0},   {"1e400", 0},
        {"0x10", 0},        {" 7", 0},     {"7 ", 0},         {"", 0},         {"1_0", 0},   {"e5", 0},
        {"1e", 0},          {".", 0},      {"+nan", 0},       {"infinit", 0},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(floatFromText(c.text), c.value) << '"' << c.text << '"';
    // Checked outside the table because NaN never compares equal. The signed "+nan" is in the
    // table, since it gives 0.
    EXPECT_TRUE(std::isnan(floatFromText("NaN")));
    EXPECT_TRUE(std::isnan(floatFromText("nan")));
}

}  // namespace
}  // namespace skinprofit
