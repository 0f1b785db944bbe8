/*
 * Checks the text the logger puts out, from single values up to whole lines. The first two tests
 * run tables of cases straight through the number and string formatters; the others send events
 * through the global logger into files in a temporary directory and compare the exact text. A
 * fixed clock and time zone make the time member predictable. Each look at a file returns only
 * what was added since the last one, so a test has to read the lines of one step before it checks
 * the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/files/file_io.h"
#include "platform/system/clock.h"
#include "platform/system/logger.h"
#include "platform/text/json_string.h"
#include "platform/text/number_format.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::ScopedTimeZone;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ShortestDecimal, WritesShortestRoundTripWithoutExponent) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {1, "1"},
        {0, "0"},
        {1e-7, "0.0000001"},
        {0.07, "0.07"},
        {1e21, "1000000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-12.25, "-12.25"},
        {nan, "NaN"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.value), c.text) << c.text;
}

TEST(JsonString, EscapesControlsAndReplacesMalformedUtf8) {
    struct Case {
        // Not a char pointer, since one case begins with a zero byte and needs its explicit length
        // of 4 to be kept whole.
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"卡价 ok", "\"卡价 ok\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"a\xFF"
         "b",
         R"("a\ufffdb")"},
        {"\xC0\x80", R"("\ufffd\ufffd")"},                      // overlong form
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"x\xE5\x8D", R"("x\ufffd\ufffd")"},                    // cut short at the end
        {"\xE5\x8D"
         "A",
         R"("\ufffd\ufffdA")"},  // cut short before ASCII
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json);
    }
}

// Events through the public API into files (on every system), at a fixed time and time zone.
class LogLines : public testing::RunStateTest {
protected:
    // A file the logger appends to; what was added since the last look.
    struct Sink {
        std::filesystem::path path;
        UniqueFd fd;
        std::size_t seen = 0;

        // Reads the whole file again and cuts off the first `seen` bytes. A failed read comes back
        // as the error in angle brackets, so the caller's comparison fails with the reason in
        // view, and `seen` stays where it was.
        std::string added() {
            Result<std::string> text = readTextFile(path);
            if (!text) return "<" + text.error() + ">";
            std::string fresh = text->substr(seen);
            seen = text->size();
            return fresh;
        }
    };

    void SetUp() override {
        RunStateTest::SetUp();
        // The pairs hold pointers, so the loop fills the members themselves although each pair is
        // copied.
        for (auto [sink, name] : {std::pair{&lines_, "lines"}, std::pair{&notes_, "notes"}}) {
            sink->path = dir_.path() / name;
            Result<UniqueFd> fd = openForAppend(sink->path);
            // A failure here leaves SetUp before the logger is attached, and the test body is then
            // not run.
            ASSERT_TRUE(fd.ok()) << fd.error();
            sink->fd = std::move(*fd);
        }
        // The logger gets plain descriptor numbers; the sinks keep the owning objects for the
        // whole test.
        logger.attach(lines_.fd.get(), notes_.fd.get());
    }
    void TearDown() override {
        // Done while the sinks still exist, so the global logger doesn't keep their descriptor
        // numbers after the fixture is destroyed.
        logger.attach(-1, -1);
        RunStateTest::TearDown();
    }
    std::string lines() { return lines_.added(); }

    testing::TestClock clock_{1684480245};  // 2023-05-19 07:10:45 UTC
    // POSIX zone strings count west as positive, so CST-8 is eight hours ahead of UTC: 07:10:45
    // becomes 15:10:45+08:00.
    ScopedTimeZone zone_{"CST-8"};
    testing::TempDir dir_;
    Sink lines_;
    Sink notes_;
};

TEST_F(LogLines, KeepMemberOrderAndEscapeKeysAndValues) {
    logger.error().str("error", "bad \"x\"\tline\nnext\\").msg("read config.txt error");
    // The key `count` is given twice on purpose: both members must appear, in the order of the
    // calls.
    logger.info().str("k\"ey", "\x01\x7f\xff").integer("count", -42).integer("count", 7).msg("cache hit");
    EXPECT_EQ(lines(),
              "{\"level\":\"error\",\"error\":\"bad "
              "\\\"x\\\"\\tline\\nnext\\\\\",\"time\":\"2023-05-19T15:10:45+08:00\","
              "\"message\":\"read config.txt error\"}\n"
              "{\"level\":\"info\",\"k\\\"ey\":\"\\u0001\\u007f\\ufffd\",\"count\":-42,\"count\":7,"
              "\"time\":\"2023-05-19T15:10:45+08:00\",\"message\":\"cache hit\"}\n");
}

TEST_F(LogLines, WriteNumbersWithoutExponentAndSpecialFloatsAsStrings) {
    // NaN and the infinities have no JSON number form, hence the quotes. The smallest 64-bit
    // integer has no positive counterpart, so code that negates before printing would overflow on
    // it.
    logger.info()
        .number("a", 0.5)
        .number("b", 1)
        .number("c", 1e-7)
        .number("d", 0.07)
        .number("e", 1e21)
        .number("f", nan)
        .number("g", inf)
        .number("h", -inf)
        .integer("i", std::numeric_limits<std::int64_t>::min())
        .msg("numbers");
    EXPECT_EQ(lines(),
              "{\"level\":\"info\",\"a\":0.5,\"b\":1,\"c\":0.0000001,\"d\":0.07,\"e\":1000000000000000000000,"
              "\"f\":\"NaN\",\"g\":\"+Inf\",\"h\":\"-Inf\",\"i\":-9223372036854775808,"
              "\"time\":\"2023-05-19T15:10:45+08:00\",\"message\":\"numbers\"}\n");
}

// An event given as a value is the same line as the one built in place.
TEST_F(LogLines, AnEntryIsWrittenAsTheBuilderWritesIt) {
    logger.error().str("k", "v\"").integer("n", -3).number("x", 0.1 + 0.2).number("y", nan).msg("built");
    // This look also moves `seen` past the built line, so the next one returns the written entry
    // alone.
    const std::string built = lines();
    logger.write(LogEntry{LogEntry::Level::Error,
                          {{"k", std::string("v\"")}, {"n", std::int64_t{-3}}, {"x", 0.1 + 0.2}, {"y", nan}},
                          "built"});
    EXPECT_EQ(lines(), built);
    logger.write(LogEntry{LogEntry::Level::Info, {}, "tick"});
    EXPECT_EQ(lines(), "{\"level\":\"info\",\"time\":\"2023-05-19T15:10:45+08:00\",\"message\":\"tick\"}\n");
}

TEST_F(LogLines, TimeCarriesTheLocalOffsetOrZ) {
    struct Case {
        const char* zone;
        const char* time;
    } cases[] = {
        {"UTC0", "2023-05-19T07:10:45Z"},         {"CST-8", "2023-05-19T15:10:45+08:00"},
        {"EST5", "2023-05-19T02:10:45-05:00"},    {"IST-5:30", "2023-05-19T12:40:45+05:30"},
        {"NST3:30", "2023-05-19T03:40:45-03:30"},
    };
    for (const auto& c : cases) {
        // Only the zone changes between cases, the instant does not: IST-5:30 turns 07:10:45 into
        // 12:40:45+05:30, and a zero offset is written as Z.
        zone_.set(c.zone);
        logger.info().msg("tick");
        EXPECT_EQ(lines(),
                  std::string("{\"level\":\"info\",\"time\":\"") + c.time + "\",\"message\":\"tick\"}\n")
            << c.zone;
    }
}

TEST_F(LogLines, AFailedWriteIsNotedOnTheOriginalStandardError) {
    // A descriptor opened for reading refuses writes, which makes the logger's write fail without
    // harming the file.
    Result<UniqueFd> readOnly = openForReading(lines_.path);
    ASSERT_TRUE(readOnly.ok()) << readOnly.error();
    logger.attach(readOnly->get(), notes_.fd.get());
    logger.info().msg("lost");
    EXPECT_EQ(notes_.added(), "log write failed: Bad file descriptor\n");
    EXPECT_EQ(lines(), "");
}

}  // namespace
}  // namespace skinprofit
