#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "config.h"
#include "config_hint.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "run_state.h"
#include "settings.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

using testing::ScopedTimeZone;
using testing::TempDir;
using testing::WorkingDirectory;

constexpr double inf = std::numeric_limits<double>::infinity();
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

// The Chinese line after the reader's English one: the folder as it is, and the example file.
std::string notFoundLine(const std::filesystem::path& dir) {
    return "\n在文件夹“" + dir.string() +
           "”里没有找到配置文件config.txt：请把config.example.txt复制一份，改名为config.txt，"
           "填好卡价(exchangeRate)等设置后再运行程序";
}

TEST(ConfigFile, NotFoundNamesTheQuotedDirectory) {
    TempDir root;
    // A backslash and a double quote in the directory name show escaped, as %q writes them.
    std::filesystem::path dir = root.path() / "we\"ird\\dir";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(dir / "config.txt");  // a directory does not count
    ConfigLoad load = loadConfig(dir);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), "Config File \"config.txt\" Not Found in \"[" + root.path().string() +
                                "/we\\\"ird\\\\dir]\"" + notFoundLine(dir));
}

// Explorer with hidden extensions saves "config.txt" typed as the name as config.txt.txt: the
// not-found error says so. Only that name counts, and the search order stays.
TEST(ConfigFile, NotFoundWithTheNameSavedWithADoubledExtensionSaysHowToRenameIt) {
    const std::string advice =
        "\n提示：文件夹里有“config.txt.txt”：Windows隐藏了文件扩展名，保存时名字多出了一个“.txt”。"
        "请在资源管理器的“查看”菜单里勾选“文件扩展名”（Windows 11：查看 → 显示 → 文件扩展名），"
        "再把它改名为“config.txt”";
    // As %q shows a directory: a Windows path's backslashes doubled.
    auto notFoundIn = [](const std::filesystem::path& dir) {
        std::string shown;
        for (char c : dir.string()) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "Config File \"config.txt\" Not Found in \"[" + shown + "]\"" + notFoundLine(dir);
    };
    TempDir dir;
    dir.write("config.txt.txt", "exchangeRate: 7.1\n");
    const std::string notFound = notFoundIn(dir.path());
    ConfigLoad load = loadConfig(dir.path());
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), notFound + advice);

    TempDir other;
    other.write("config.txt.json.txt", "exchangeRate: 7.1\n");
    std::filesystem::create_directory(other.path() / "config.txt.txt");  // a directory does not count
    ConfigLoad plain = loadConfig(other.path());
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), notFoundIn(other.path()));

    dir.write("config.txt", "interval: 5\n");
    ConfigLoad found = loadConfig(dir.path());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(settingsOf(found).interval, 5);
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
    const ConfigValueHints hints = readConfig();
    EXPECT_EQ(hints.exchangeRate, "");
    EXPECT_EQ(hints.interval, "");
    EXPECT_EQ(exchangeRate, 6.9);
    EXPECT_EQ(interval, 4);
    EXPECT_EQ(httpProxy, 7777);
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(logText(), "");
}

// walletCurrency is optional: without it (or empty, or null) the wallet is in dollars, as every
// configuration written before it meant; a value naming no currency is refused for main to say.
TEST_F(ReadConfig, WalletCurrency) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    struct Case {
        const char* text;
        int code;  // 0: refused
    } cases[] = {
        {"exchangeRate: 0.7\n", 1},     {"exchangeRate: 0.7\nwalletCurrency: CNY\n", 23},
        {"WALLETCURRENCY: 'eur'\n", 3}, {"walletCurrency:\n", 1},
        {"walletCurrency: ~\n", 1},     {"walletCurrency: \"\"\n", 1},
        {"walletCurrency: RMB\n", 0},   {"walletCurrency: [CNY]\n", 0},
        {"walletCurrency: 2023\n", 0},
    };
    for (const Case& c : cases) {
        resetRunState();
        dir.write("config.txt", c.text);
        const ConfigValueHints hints = readConfig();
        EXPECT_EQ(walletCurrency.code, c.code ? c.code : 1) << c.text;
        EXPECT_EQ(hints.walletCurrencyRefusal.empty(), c.code != 0) << c.text;
    }
    EXPECT_EQ(console_.text(), "");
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
    std::string error =
        "Config File \"config.txt\" Not Found in \"[" + quoted + "]\"" + notFoundLine(dir.path());
    EXPECT_EQ(console_.text(), "解析配置文件出错: " + error + "\n");
    std::string escaped = "Config File \\\"config.txt\\\" Not Found in \\\"[" + doubled(quoted) + "]\\\"" +
                          doubled(notFoundLine(dir.path())).replace(0, 1, "\\n");
    EXPECT_EQ(logText(), "{\"level\":\"error\",\"error\":\"" + escaped +
                             "\",\"time\":\"1970-01-01T00:00:00Z\",\"message\":\"read config.txt error\"}\n");
}

// A number written as people write it elsewhere reads as a text, so as 0: the hint for the value
// check, with the line of the value (quoted or not), and nothing for a value that is no such number.
TEST_F(ReadConfig, ValuesThatAreNumbersButForTheirWritingComeWithAHint) {
    TempDir dir;
    dir.write("config.txt", "# 卡价\nexchangeRate: 7,1\ninterval: \"３\"\nhttpProxy: 0\n");
    WorkingDirectory cwd(dir.path());
    ConfigValueHints hints = readConfig();
    EXPECT_EQ(exchangeRate, 0);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(hints.exchangeRate, "\n提示：第2行的“7,1”用了逗号作小数点，请用英文小数点：7.1");
    EXPECT_EQ(hints.interval, "\n提示：第3行的“３”用了全角（中文输入法的）数字或符号，请用英文半角数字：3");

    dir.write("config.txt", "exchangeRate: seven\ninterval: [3]\n");
    hints = readConfig();
    EXPECT_EQ(hints.exchangeRate, "");
    EXPECT_EQ(hints.interval, "");
}

// A setting the file lacks reads as 0: the hint names it, with an example line, and says when the
// file holds no setting at all; a file other than config.txt is named once, before anything else.
TEST_F(ReadConfig, MissingSettingsAndTheFileReadAreNamed) {
    struct Case {
        const char* what;
        const char* name;
        const char* text;
        std::string exchangeRateHint, intervalHint;
    } cases[] = {
        {"empty", "config.txt", "",
         "\n提示：config."
         "txt里没有任何设置（文件是空的或只有注释），缺少exchangeRate，请加上一行，例如：exchangeRate: 7.1",
         "\n提示：config.txt里没有任何设置（文件是空的或只有注释），缺少interval，请加上一行，例如：interval:"
         " 3"},
        {"comments only", "config.txt", "# 卡价\n# exchangeRate: 7.1\n",
         "\n提示：config."
         "txt里没有任何设置（文件是空的或只有注释），缺少exchangeRate，请加上一行，例如：exchangeRate: 7.1",
         "\n提示：config.txt里没有任何设置（文件是空的或只有注释），缺少interval，请加上一行，例如：interval:"
         " 3"},
        {"no exchangeRate", "config.txt", "interval: 3\n",
         "\n提示：config.txt里没有exchangeRate这一项，请加上一行，例如：exchangeRate: 7.1", ""},
        {"no interval, in another file", "config.txt.yaml", "ExchangeRate: 7.1\n", "",
         "\n提示：config.txt.yaml里没有interval这一项，请加上一行，例如：interval: 3"},
        {"a null value is there", "config.txt", "exchangeRate:\ninterval: 3\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write(c.name, c.text);
        WorkingDirectory cwd(dir.path());
        console_.clear();
        const ConfigValueHints hints = readConfig();
        EXPECT_EQ(hints.exchangeRate, c.exchangeRateHint);
        EXPECT_EQ(hints.interval, c.intervalHint);
        EXPECT_EQ(console_.text(),
                  std::string(c.name) == "config.txt"
                      ? ""
                      : "读取的配置文件是config.txt.yaml而不是config.txt（config.txt.yaml优先）；"
                        "要用config.txt的设置，请删掉或改名config.txt.yaml\n");
    }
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
