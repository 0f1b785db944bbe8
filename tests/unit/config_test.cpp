#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "config.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "settings.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

using testing::ScopedTimeZone;
using testing::TempDir;
using testing::WorkingDirectory;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Values read from a loaded configuration, as readConfig would set them.
struct Settings {
    double rate;
    std::int64_t interval;
    std::int64_t proxy;
};

Settings settingsOf(const ConfigLoad& load) {
    auto value = [&](const char* key) {
        auto it = load->find(key);
        return it == load->end() ? YAML::Node() : it->second;
    };
    return {configFloat(value("exchangerate")), configInteger(value("interval")),
            configInteger(value("httpproxy"))};
}

std::string utf16(std::string_view ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (bigEndian) out.push_back('\0');
        out.push_back(c);
        if (!bigEndian) out.push_back('\0');
    }
    return out;
}

TEST(ConfigFile, ReadsTheFirstCandidateWithAnyContentAsYaml) {
    struct File {
        const char* name;
        std::string content;  // empty name: nothing; "/" content: a directory
    };
    struct Case {
        const char* title;
        std::vector<File> files;
        Settings expected;
    } cases[] = {
        {"plain config.txt",
         {{"config.txt", "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 7890\n"}},
         {7.1, 3, 7890}},
        {".json before config.txt, still YAML",
         {{"config.txt", "exchangeRate: 1\n"}, {"config.txt.json", "exchangeRate: 2\ninterval: 4\n"}},
         {2, 4, 0}},
        {".toml before .ini",
         {{"config.txt.ini", "interval: 9\n"}, {"config.txt.toml", "interval: 8\n"}},
         {0, 8, 0}},
        {".yml before .env",
         {{"config.txt.env", "interval: 9\n"}, {"config.txt.yml", "interval: 7\n"}},
         {0, 7, 0}},
        {"a directory is skipped", {{"config.txt.json", "/"}, {"config.txt", "interval: 5\n"}}, {0, 5, 0}},
        {"keys in any case",
         {{"config.txt", "ExchangeRate: 6.5\nInterval: 10\nHTTPPROXY: -1\n"}},
         {6.5, 10, -1}},
        {"only top-level keys", {{"config.txt", "outer:\n  interval: 9\n"}}, {0, 0, 0}},
        {"missing keys", {{"config.txt", "other: 1\n"}}, {0, 0, 0}},
        {"empty file", {{"config.txt", ""}}, {0, 0, 0}},
        {"only comments", {{"config.txt", "# nothing here\n"}}, {0, 0, 0}},
        {"quoted 7.1 and 3.0", {{"config.txt", "exchangeRate: \"7.1\"\ninterval: '3.0'\n"}}, {7.1, 3, 0}},
        {"7,1 and 2.9", {{"config.txt", "exchangeRate: 7,1\ninterval: 2.9\n"}}, {0, 2, 0}},
        {"UTF-8 with mark", {{"config.txt", "\xEF\xBB\xBFinterval: 4\nexchangeRate: 7\n"}}, {7, 4, 0}},
        {"UTF-16 LE with mark",
         {{"config.txt", utf16("interval: 4\r\nexchangeRate: 7\r\n", false)}},
         {7, 4, 0}},
        {"UTF-16 mark alone", {{"config.txt", "\xFE\xFF"}}, {0, 0, 0}},
        {"UTF-16 BE with mark", {{"config.txt", utf16("interval: 4\nexchangeRate: 7\n", true)}}, {7, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        for (const auto& file : c.files) {
            if (file.content == "/") {
                std::filesystem::create_directory(dir.path() / file.name);
            } else {
                dir.write(file.name, file.content);
            }
        }
        ConfigLoad load = loadConfig(dir.path());
        ASSERT_TRUE(load.ok()) << load.error();
        Settings got = settingsOf(load);
        EXPECT_DOUBLE_EQ(got.rate, c.expected.rate);
        EXPECT_EQ(got.interval, c.expected.interval);
        EXPECT_EQ(got.proxy, c.expected.proxy);
    }
}

TEST(ConfigFile, KeysEqualButForCaseCountAsOne) {
    ConfigLoad load = parseConfigText("interval: 4\nINTERVAL: 5\n");
    ASSERT_TRUE(load.ok());
    EXPECT_EQ(load->size(), 1u);
}

TEST(ConfigFile, NotFoundNamesTheQuotedDirectory) {
    TempDir root;
    // A backslash and a double quote in the directory name show escaped, as %q writes them.
    std::filesystem::path dir = root.path() / "we\"ird\\dir";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(dir / "config.txt");  // a directory does not count
    ConfigLoad load = loadConfig(dir);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(),
              "Config File \"config.txt\" Not Found in \"[" + root.path().string() + "/we\\\"ird\\\\dir]\"");
}

TEST(ConfigFile, RefusesAFileBeyondOneMebibyteWithoutReadingItWhole) {
    const std::string keys = "exchangeRate: 7.1\ninterval: 3\n#";
    TempDir dir;
    dir.write("config.txt", keys + std::string((1 << 20) - keys.size(), 'x'));
    ConfigLoad load = loadConfig(dir.path());
    EXPECT_TRUE(load.ok()) << load.error();
    EXPECT_DOUBLE_EQ(settingsOf(load).rate, 7.1);

    // One byte more; nested flow text of that size would take the YAML reader gigabytes.
    TempDir big;
    big.write("config.txt", std::string((1 << 20) + 1, '['));
    load = loadConfig(big.path());
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), "While parsing config: the file is larger than 1048576 bytes");

    // A file that never ends is not read forever.
    TempDir endless;
    std::filesystem::create_symlink("/dev/zero", endless.path() / "config.txt");
    EXPECT_EQ(loadConfig(endless.path()).error(),
              "While parsing config: the file is larger than 1048576 bytes");
}

TEST(ConfigFile, ParseFailuresCarryTheReadersDescription) {
    struct Case {
        const char* text;
        const char* error;  // exact, or a prefix when it ends in "..."
    } cases[] = {
        {"just a line without a colon\n",
         "While parsing config: line 1, column 1: the top level is a text, not a mapping"},
        {"- a\n- b\n", "While parsing config: line 1, column 1: the top level is a list, not a mapping"},
        {"a: [1, 2\n", "While parsing config: yaml-cpp: error at line ..."},
        {"a: b: c\n", "While parsing config: yaml-cpp: error at line ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigLoad load = parseConfigText(configTextFromBytes(c.text));
        std::string_view expected = c.error;
        if (expected.ends_with("...")) {
            EXPECT_FALSE(load.ok());
            EXPECT_TRUE(load.error().starts_with(expected.substr(0, expected.size() - 3))) << load.error();
        } else {
            EXPECT_FALSE(load.ok());
            EXPECT_EQ(load.error(), expected);
        }
    }
}

// What YAML forbids but the reader would let through is refused like any other parse error;
// the forms a user writes on purpose still read.
TEST(ConfigFile, RefusesWhatYamlForbidsBesideTheAcceptedForms) {
    using namespace std::string_literals;
    struct Refused {
        std::string text;
        const char* error;
    } refused[] = {
        {"exchangeRate: \"7.1\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: '7.1\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 7.1\nhttpProxy: \"7890\n",
         "line 2, column 12: the quoted scalar that starts here is not closed"},
        {"interval: 3\nexchangeRate: \"7.1\ninterval: 4\n",
         "line 2, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: \"7.1\\\"\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 'it''s\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 7.1\x01\n", "line 1, column 18: control character U+0001 is not allowed"},
        {"exchangeRate: 7.1\0\n"s, "line 1, column 18: control character U+0000 is not allowed"},
        {"# note\x7f\nexchangeRate: 7.1\n", "line 1, column 7: control character U+007F is not allowed"},
        {"exchangeRate: \"7\x1b.1\"\n", "line 1, column 17: control character U+001B is not allowed"},
        {"exchangeRate: 7.\xc2\x80\n", "line 1, column 17: control character U+0080 is not allowed"},
        {"# 卡价\ninterval: 3\xef\xbf\xbf\n", "line 2, column 12: control character U+FFFF is not allowed"},
        {"exchangeRate: \xff"
         "7.1\n",
         "line 1, column 15: invalid UTF-8 byte 0xFF"},
        {"# \xbf\xa8\xbc\xdb\nexchangeRate: 7.1\n", "line 1, column 3: invalid UTF-8 byte 0xBF"},  // GBK
        {"exchangeRate: \xed\xa0\x80\n", "line 1, column 15: invalid UTF-8 byte 0xED"},
        {"exchangeRate: \xc0\xae\n", "line 1, column 15: invalid UTF-8 byte 0xC0"},
        {"exchangeRate: 7.1\ninterval: 3\nexchangeRate: 8\n",
         "line 3, column 1: duplicate key \"exchangeRate\""},
        {"\"interval\": 3\ninterval: 4\n", "line 2, column 1: duplicate key \"interval\""},
        {"interval: 3\n? interval\n: 4\n", "line 2, column 3: duplicate key \"interval\""},
        {"note:\n  x: 1\n  x: 2\nexchangeRate: 7.1\n", "line 3, column 3: duplicate key \"x\""},
        // A last line without ":" would be a key without a value: the setting quietly missing.
        {"exchangeRate: 7.1\ninterval: 3\nhttpProxy:7890\n",
         "line 3, column 1: no \":\" after the key \"httpProxy:7890\""},
        {"exchangeRate: 7.1\ninterval: 3\nhttpProxy：7890",
         "line 3, column 1: no \":\" after the key \"httpProxy：7890\""},
        {"exchangeRate: 7.1\nnote", "line 2, column 1: no \":\" after the key \"note\""},
        {"note:\n  x: 1\n  y\n", "line 3, column 3: no \":\" after the key \"y\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        ConfigLoad load = parseConfigText(c.text);
        EXPECT_FALSE(load.ok());
        EXPECT_EQ(load.error(), std::string("While parsing config: ") + c.error);
    }
    struct Accepted {
        std::string text;
        double rate;
    } accepted[] = {
        {"exchangeRate: \"7.1\"\n", 7.1},
        {"exchangeRate: '7.1'\n", 7.1},
        {"exchangeRate: \"7.1\"", 7.1},
        {"note: \"a \\\" b\"\nexchangeRate: 7.1\n", 7.1},
        {"note: 'it''s'\nexchangeRate: 7.1\n", 7.1},
        {"note: it's\nexchangeRate: 7.1\n", 7.1},
        {"note: \"two\n  lines\"\nexchangeRate: 7.1\n", 7.1},
        {"note: |\n  \"open\nexchangeRate: 7.1\n", 7.1},
        {"exchangeRate: 7.1 # \"not closed, in a comment\n", 7.1},
        {"exchangeRate:\t7.1\r\ninterval: 3\r\n", 7.1},
        {"# 卡价 (yuan per dollar)\nexchangeRate: 7.1 # 卡价\nname: \"中文\"\n", 7.1},
        {"ExchangeRate: 7.1\nEXCHANGERATE: 7.1\n", 7.1},
        {"exchangeRate: 7.1\n1: a\n\"1\": b\n", 7.1},
        {"a: {x: 1}\nb: {x: 2}\nexchangeRate: 7.1\n", 7.1},
        {"note: \"\xc2\x85 \xc2\xa0 \xef\xbb\xbf\"\nexchangeRate: 7.1\n", 7.1},
        {"exchangeRate: 7.1\nnote:\n", 7.1},
        {"exchangeRate: 7.1\nnote:", 7.1},
        {"exchangeRate: 7.1\n? note\n", 7.1},
        {"exchangeRate: 7.1\nnote: {a, b}\n", 7.1},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        ConfigLoad load = parseConfigText(c.text);
        ASSERT_TRUE(load.ok()) << load.error();
        EXPECT_DOUBLE_EQ(configFloat((*load)["exchangerate"]), c.rate);
    }
}

// The mistakes people make, each found on its own line beside a correct file; where two are made,
// the earlier kind in the order wins.
TEST(ConfigHint, NamesTheLineAndTheFixOfEachMistake) {
    const std::string correct = "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\n";
    struct Case {
        const char* title;
        std::string text;
        std::optional<std::string> hint;
    } cases[] = {
        {"correct", correct, std::nullopt},
        {"correct with CRLF, comments and blanks", "# 卡价\r\nexchangeRate:  7.1 # 元\r\ninterval:\t3\r\n",
         std::nullopt},
        {"keys equal but for case", "interval: 3\nINTERVAL: 4\n", std::nullopt},
        {"saved as GBK", "# \xbf\xa8\xbc\xdb\nexchangeRate: 7.1\n",
         "\n提示：第1行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"GBK on line 3", "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0 # \xb4\xfa\xc0\xed\n",
         "\n提示：第3行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"full-width colon", "exchangeRate：7.1\ninterval: 3\nhttpProxy: 0\n",
         "\n提示：第1行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”"},
        {"full-width colon, blanks and any case", "exchangeRate: 7.1\n  INTERVAL ：\u30003\n",
         "\n提示：第2行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“INTERVAL: 3”"},
        {"full-width colon on the last line", "exchangeRate: 7.1\ninterval: 3\nhttpProxy：7890",
         "\n提示：第3行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“httpProxy: 7890”"},
        {"no blank after the colon", "exchangeRate: 7.1\ninterval:3\nhttpProxy: 0\n",
         "\n提示：第2行的冒号后面少了一个空格，请写成“interval: 3”"},
        {"no blank, a comment kept", "exchangeRate:7.1 # 卡价\n",
         "\n提示：第1行的冒号后面少了一个空格，请写成“exchangeRate: 7.1 # 卡价”"},
        {"no blank before a full-width space", "httpproxy:\u30007890\n",
         "\n提示：第1行的冒号后面少了一个空格，请写成“httpproxy: 7890”"},
        {"a tab in front", "exchangeRate: 7.1\n\tinterval: 3\n",
         "\n提示：第2行以Tab（制表符）开头，请删掉行首的Tab，让键从行首写起"},
        {"a key given twice", correct + "interval: 5\n",
         "\n提示：第4行的“interval”在第2行已经写过一次，请删掉其中一行"},
        {"any key given twice", "note: a\nexchangeRate: 7.1\nnote: b\n",
         "\n提示：第3行的“note”在第1行已经写过一次，请删掉其中一行"},
        {"GBK before a full-width colon", "exchangeRate：7.1\n# \xbf\xa8\n",
         "\n提示：第2行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"full-width colon before no blank", "interval:3\nexchangeRate：7.1\n",
         "\n提示：第2行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”"},
        {"no blank before a tab", "\tnote: 1\nexchangeRate:7.1\n",
         "\n提示：第2行的冒号后面少了一个空格，请写成“exchangeRate: 7.1”"},
        {"a tab before a key twice", "interval: 3\ninterval: 4\n\t\n",
         "\n提示：第3行以Tab（制表符）开头，请删掉行首的Tab，让键从行首写起"},
        // Neither a setting's key nor a key of its own: no hint.
        {"a longer key", "intervals:3\n", std::nullopt},
        {"a colon in a value", "note: a:b\nhttpProxy: 0\n", std::nullopt},
        {"the same key indented", "a:\n  x: 1\nb:\n  x: 2\n", std::nullopt},
        {"a colon in a comment", "# interval: 3\n# interval: 3\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(configMistakeHint(c.text), c.hint);
    }
}

// Each mistake makes the parse fail, and the hint follows the reader's description; a correct file
// still loads.
TEST(ConfigHint, FollowsTheParseErrorOfEachMistake) {
    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"# \xbf\xa8\xbc\xdb\nexchangeRate: 7.1\n", "line 1, column 3: invalid UTF-8 byte 0xBF"},
        {"exchangeRate：7.1\ninterval: 3\n", "yaml-cpp: error at line 2, column 9: illegal map value"},
        {"interval: 3\nexchangeRate：7.1\n",
         "line 2, column 1: no \":\" after the key \"exchangeRate：7.1\""},
        {"exchangeRate:7.1\ninterval: 3\n", "yaml-cpp: error at line 2, column 9: illegal map value"},
        {"exchangeRate:7.1\n", "line 1, column 1: the top level is a text, not a mapping"},
        {"\texchangeRate: 7.1\ninterval: 3\n", "yaml-cpp: error at line 1, column 14: illegal map value"},
        {"exchangeRate: 7.1\n\tinterval: 3\n",
         "yaml-cpp: error at line 2, column 1: illegal tab when looking for indentation"},
        {"exchangeRate: 7.1\ninterval: 3\nexchangeRate: 8\n",
         "line 3, column 1: duplicate key \"exchangeRate\""},
        // Lines counted after the encoding is converted.
        {utf16("# 1\r\nexchangeRate:7.1\r\ninterval: 3\r\n", false),
         "yaml-cpp: error at line 3, column 9: illegal map value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempDir dir;
        dir.write("config.txt", c.bytes);
        ConfigLoad load = loadConfig(dir.path());
        ASSERT_FALSE(load.ok());
        const std::string text = configTextFromBytes(c.bytes);
        std::optional<std::string> hint = configMistakeHint(text);
        ASSERT_TRUE(hint.has_value());
        EXPECT_EQ(load.error(), "While parsing config: " + std::string(c.error) + *hint);
    }
    EXPECT_EQ(configMistakeHint(configTextFromBytes(utf16("# 1\r\nexchangeRate:7.1\r\n", false))),
              "\n提示：第2行的冒号后面少了一个空格，请写成“exchangeRate: 7.1”");

    TempDir good;
    good.write("config.txt", "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\n");
    EXPECT_TRUE(loadConfig(good.path()).ok());
    // A failure without one of those mistakes keeps the reader's description alone.
    TempDir other;
    other.write("config.txt", "exchangeRate: [7\n");
    EXPECT_EQ(loadConfig(other.path()).error(),
              "While parsing config: yaml-cpp: error at line 2, column 1: end of sequence flow not found");
}

TEST(ConfigFile, DeeplyNestedInputIsAParseErrorNotACrash) {
    EXPECT_FALSE(parseConfigText("a: " + std::string(100000, '[')).ok());
}

TEST(ConfigEncoding, MarksSelectTheEncoding) {
    EXPECT_EQ(configTextFromBytes("\xEF\xBB\xBF"
                                  "a: 1"),
              "a: 1");
    EXPECT_EQ(configTextFromBytes("a: 1"), "a: 1");
    EXPECT_EQ(configTextFromBytes(utf16("a: 1", false)), "a: 1");
    EXPECT_EQ(configTextFromBytes(utf16("a: 1", true)), "a: 1");
    // 卡价 and an emoji (a surrogate pair), UTF-16 LE.
    EXPECT_EQ(configTextFromBytes(std::string("\xFF\xFE\x61\x53\xF7\x4E\x3D\xD8\x00\xDE", 10)),
              "\xE5\x8D\xA1\xE4\xBB\xB7\xF0\x9F\x98\x80");
    // An unpaired surrogate and an odd last byte become U+FFFD.
    EXPECT_EQ(configTextFromBytes(std::string("\xFE\xFF\xD8\x00\x00\x61\x00", 7)),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD");
}

TEST(ConfigConversion, IntegerFromText) {
    struct Case {
        const char* text;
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

TEST(ConfigConversion, FloatFromText) {
    struct Case {
        const char* text;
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
    EXPECT_TRUE(std::isnan(floatFromText("NaN")));
    EXPECT_TRUE(std::isnan(floatFromText("nan")));
}

TEST(ConfigConversion, YamlValuesToFloatAndInteger) {
    struct Case {
        const char* yaml;  // the value written after "v: "
        double asFloat;
        std::int64_t asInteger;
    } cases[] = {
        {"7", 7, 7},
        {"7.1", 7.1, 7},
        {"'7.1'", 7.1, 0},
        {"\"3.0\"", 3, 3},
        {"3.0", 3, 3},
        {"2.9", 2.9, 2},
        {"-1.5", -1.5, -1},
        {"7,1", 0, 0},
        {"true", 1, 1},
        {"False", 0, 0},
        {"'true'", 0, 0},
        {"", 0, 0},
        {"~", 0, 0},
        {"null", 0, 0},
        {"[1]", 0, 0},
        {"{a: 1}", 0, 0},
        {"0x1F", 31, 31},
        {"0o17", 15, 15},
        {"017", 17, 17},     // plain: a decimal integer of the core schema
        {"'017'", 17, 15},   // text: a leading 0 selects base 8
        {"1_000", 0, 1000},  // plain, but no number of the core schema: a text
        {"-0x10", 0, -16},
        {".inf", inf, 0},
        {"-.Inf", -inf, 0},
        {"1e30", 1e30, 0},  // no 64-bit integer value
        {"99999999999999999999", 1e20, 0},
        {"-9223372036854775808", -9223372036854775808.0, int64Min},
        {"!!str 5", 5, 5},
        {"!!int 5", 5, 5},
        {"|\n  5\n", 0, 0},  // block text "5\n"
        {"&a 4", 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        YAML::Node node = YAML::Load(std::string("v: ") + c.yaml)["v"];
        EXPECT_EQ(configFloat(node), c.asFloat);
        EXPECT_EQ(configInteger(node), c.asInteger);
    }
    EXPECT_TRUE(std::isnan(configFloat(YAML::Load("v: .nan")["v"])));
    EXPECT_EQ(configInteger(YAML::Load("v: .nan")["v"]), 0);
    EXPECT_EQ(configInteger(YAML::Load("a: &x 6\nv: *x")["v"]), 6);
}

// readConfig as main calls it: settings on success; on failure the log line, the message and
// ImmediateExit{1}.
class ReadConfig : public testing::RunStateTest {
protected:
    std::string logText() const { return log_.text(); }

    testing::TestClock clock_;
    ScopedTimeZone zone_{"UTC0"};
    testing::LogCapture log_;
    testing::ConsoleCapture console_;
};

TEST_F(ReadConfig, SetsTheThreeSettings) {
    TempDir dir;
    dir.write("config.txt", "exchangeRate: 6.9\ninterval: '4.00'\nhttpProxy: 0x1E61\n");
    WorkingDirectory cwd(dir.path());
    readConfig();
    EXPECT_EQ(exchangeRate, 6.9);
    EXPECT_EQ(interval, 4);
    EXPECT_EQ(httpProxy, 7777);
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(logText(), "");
}

TEST_F(ReadConfig, FailureLogsPrintsAndExitsWithCodeOne) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    int code = -1;
    try {
        readConfig();
    } catch (const ImmediateExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 1);
    // A backslash (in a Windows path) doubled: by the message's quoting, then again in the log's JSON.
    auto doubled = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    const std::string quoted = doubled(dir.path().string());
    std::string error = "Config File \"config.txt\" Not Found in \"[" + quoted + "]\"";
    EXPECT_EQ(console_.text(), "解析配置文件出错: " + error + "\n");
    std::string escaped = "Config File \\\"config.txt\\\" Not Found in \\\"[" + doubled(quoted) + "]\\\"";
    EXPECT_EQ(logText(), "{\"level\":\"error\",\"error\":\"" + escaped +
                             "\",\"time\":\"1970-01-01T00:00:00Z\",\"message\":\"read config.txt error\"}\n");
}

// The hint goes to the console and into the log's error member alike.
TEST_F(ReadConfig, AHintFollowsTheErrorOnTheConsoleAndInTheLog) {
    TempDir dir;
    dir.write("config.txt", "exchangeRate：7.1\ninterval: 3\n");
    WorkingDirectory cwd(dir.path());
    EXPECT_THROW(readConfig(), ImmediateExit);
    const std::string hint =
        "提示：第1行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”";
    EXPECT_EQ(console_.text(),
              "解析配置文件出错: While parsing config: yaml-cpp: error at line 2, column 9: "
              "illegal map value\n" +
                  hint + "\n");
    EXPECT_EQ(logText(),
              "{\"level\":\"error\",\"error\":\"While parsing config: yaml-cpp: error at line 2, "
              "column 9: illegal map value\\n" +
                  hint + "\",\"time\":\"1970-01-01T00:00:00Z\",\"message\":\"read config.txt error\"}\n");
}

}  // namespace
}  // namespace skinprofit
