/*
 * Exercises the saving and loading of two global tables, assetTable in cache_asset.db and
 * pageCache in cache.db, against exact bytes, random contents, damaged streams and file system
 * failures. A typical test fills the tables, saves, calls resetRunState() and reads back, so that
 * what it compares can come from the file alone. Faults show up as console lines, which the
 * fixture captures, while the tables keep the entries that loaded before the fault. Some tests
 * change state of the whole process, such as the working directory, umask, signal handling or file
 * size limit, and must put it back before later steps rely on it.
 */
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "cache.h"
#include "cache_asset.h"
#include "platform/files/replace_file.h"
#include "platform/files/value_stream_writer.h"
#include "platform/system/console.h"
#include "run_state.h"
#include "test_support.h"
#include "value_stream_builder.h"

// Designated initializers name only the fields a case sets; the rest are meant to stay empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace skinprofit {
namespace {

namespace fs = std::filesystem;
using namespace skinprofit::testing;

// Each test runs in a fresh temporary working directory with a fresh run state (empty tables,
// fresh type ids) and a captured console.
class CacheFiles : public testing::RunStateTest {
protected:
    // Reads in binary so that bytes compare exactly. A file that cannot be opened gives "", the
    // same as an empty file, so existence has to be checked through directoryNames().
    static std::string readFile(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void writeFile(const char* name, const std::string& bytes) const { tempDir_.write(name, bytes); }
    // Nothing but the final files is left in the directory (no temporary files).
    std::vector<std::string> directoryNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
        // Subdirectories are listed along with files.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declaration order matters: dir_ refers into tempDir_, and workingDirectory_ is built from
    // dir_. Destruction runs in reverse, so tempDir_ outlives the members that use its path.
    TempDir tempDir_;
    const fs::path& dir_ = tempDir_.path();
    WorkingDirectory workingDirectory_{dir_};
    ConsoleCapture capture_;
    // Bound once and then read after later output and after capture_.clear(), so it has to refer
    // to the live text and not to a copy.
    const std::string& console_ = capture_.text();
};

// Opens the expected asset file and many of the hand-built streams. Those follow it with a record
// definition under id 65 and a value under id 66, so the ids in these bytes and in the cases must
// agree.
const std::string kAssetMapDef = hexBytes("0F FF 83 04 01 02 FF 84 00 01 0C 01 FF 82 00 00");

// Builds the expected record definition from assetFields(), in field order, so a change to that
// list reaches the expected bytes and the hand-built streams together.
std::string assetRecordDef() {
    std::string body = hexBytes("FF 81 03 01 02 FF 82 00 01 09");
    for (const auto& [name, type] : assetFields()) body += u(1) + t(name) + u(1) + i(type) + u(0);
    body += hexBytes("00 00");
    // The prefix below is fixed and its 0x90 is 144, the size of the body. If the field list
    // changes the size, this check fails first, and both numbers have to change together.
    EXPECT_EQ(body.size(), 144u);
    return hexBytes("FF 90") + body;
}

TEST_F(CacheFiles, SavingStepsWriteTheReferenceBytes) {
    assetTable["1234"] = Asset{.BuffSellPrice = 12.5, .Name = "x"};
    pageCache["a"] = "b";
    // The order of the two saves is part of the expected bytes: ids are given out as types are
    // first written, so the page map's id here differs from the one it gets when it is written
    // alone.
    saveAssetCache();
    saveCache();
    EXPECT_EQ(console_, "");
    EXPECT_EQ(readFile("cache.db"),
              hexBytes("0E FF 85 04 01 02 FF 86 00 01 0C 01 0C 00 00 08 FF 86 00 01 01 61 01 62"));
    EXPECT_EQ(
        readFile("cache_asset.db"),
        kAssetMapDef + assetRecordDef() + hexBytes("11 FF 84 00 01 04 31 32 33 34 01 FE 29 40 02 01 78 00"));
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache.db", "cache_asset.db"}));

    // Second save in the same process: same ids. A record of only SteamBuyPrice and PaintWear,
    // an all-empty record, and an empty page cache.
    assetTable.clear();
    assetTable["9"] = Asset{.SteamBuyPrice = 14.19, .PaintWear = "0.25"};
    // Negative zero compares equal to zero, so the price counts as empty and is left out, although
    // its sign bit is set.
    assetTable["z"] = Asset{.BuffSellPrice = -0.0};
    pageCache.clear();
    saveAssetCache();
    saveCache();
    EXPECT_EQ(
        readFile("cache_asset.db"),
        kAssetMapDef + assetRecordDef() +
            msg(hexBytes("FF 84 00 02 01 39 02 F8 E1 7A 14 AE 47 61 2C 40 06 04 30 2E 32 35 00 01 7A 00")));
    // An empty table still produces a definition and a value with no entries. That differs from a
    // file of zero length, which loads as a decode error.
    EXPECT_EQ(readFile("cache.db"), hexBytes("0E FF 85 04 01 02 FF 86 00 01 0C 01 0C 00 00 04 FF 86 00 00"));
}

// A record taken out of the table, copied or moved, owns its texts: the reset that empties the
// table leaves it whole, and the table loads again afterwards.
TEST_F(CacheFiles, RecordsTakenOutOfALoadedTableOutliveTheReset) {
    const std::string longName(200, 'n');  // past the in-place size: memory of its own
    const std::string link = "steam://rungame/730/+csgo_econ_action_preview";
    assetTable["1"] = Asset{.Name = longName, .ActionLink = link};
    saveAssetCache();
    resetRunState();
    readAssetCache();
    ASSERT_EQ(console_, "");

    // The copy has to come first, because the move leaves the record in the table with unspecified
    // texts.
    Asset copied = assetTable["1"];
    Asset moved = std::move(assetTable["1"]);
    resetRunState();
    for (const Asset* record : {&copied, &moved}) {
        EXPECT_EQ(record->Name, longName);
        EXPECT_EQ(record->ActionLink, link);
    }
    readAssetCache();
    // Compares whole records, so the fields that were left empty must also have stayed empty
    // through save, load and move.
    EXPECT_EQ(assetTable, (AssetTable{{"1", moved}}));
}

TEST_F(CacheFiles, AProcessThatWritesOnlyThePageCacheGivesItsMapId65) {
    pageCache["k"] = "";
    saveCache();
    // The same page map as in the reference test, but with other id bytes, because no asset types
    // were written before it in this run.
    EXPECT_EQ(readFile("cache.db"),
              hexBytes("0E FF 81 04 01 02 FF 82 00 01 0C 01 0C 00 00 07 FF 82 00 01 01 6B 00"));
}

TEST_F(CacheFiles, RandomTablesRoundTrip) {
    // A fixed seed makes the generator give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937_64 random(20230519);
    auto text = [&](std::size_t maxLength) {
        // The modulus is maxLength + 1, so lengths run from 0 to maxLength inclusive: text(20)
        // gives 0 to 20 bytes.
        std::string s(random() % (maxLength + 1), '\0');
        // Zero bytes are made frequent and the rest may be invalid UTF-8, so a loader that stopped
        // at a terminator or altered the text would fail the comparison.
        for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? 0 : random() % 256);
        return s;
    };
    auto field = [&](std::size_t maxLength) { return text(maxLength); };
    auto number = [&]() {
        switch (random() % 4) {
            case 0: return 0.0;
            // The mask clears the sign and the lowest exponent bit, so the exponent can never be
            // all ones. That rules out infinity and NaN; a NaN is unequal to itself and would fail
            // the table comparison even after a perfect round trip.
            case 1: return static_cast<double>(random() % 100000) / 100;
            case 2: return std::bit_cast<double>(random() & 0x7FEFFFFFFFFFFFFFull);
            // May yield -0.0 when the remainder is 0. It is saved as an empty field and comes back
            // as 0.0, which still compares equal.
            default: return -static_cast<double>(random() % 1000);
        }
    };
    for (int round = 0; round < 20; ++round) {
        resetRunState();
        // Gives 0 to 199 insertions, so empty tables can occur. Repeated random keys overwrite
        // each other, which can leave a table with fewer entries than n.
        for (int n = static_cast<int>(random() % 200); n > 0; --n) {
            assetTable[text(20)] = Asset{number(),  number(),  field(40), field(40), field(19),
                                         field(19), field(60), field(20), field(200)};
            pageCache[text(80)] = text(3000);
        }
        // Copies are taken before the reset, since the reset empties the globals they are compared
        // with.
        AssetTable assets = assetTable;
        PageCache pages = pageCache;
        saveAssetCache();
        saveCache();
        resetRunState();
        readAssetCache();
        readCache();
        // ASSERT ends the test at the first bad round, before the next reset discards the tables
        // that show the difference.
        ASSERT_EQ(console_, "");
        ASSERT_EQ(assetTable, assets);
        ASSERT_EQ(pageCache, pages);
    }
}

// A missing file is the normal state of a first run and stays silent, unlike an empty one, which
// the stream tests expect to be reported.
TEST_F(CacheFiles, MissingFilesLoadNothingAndPrintNothing) {
    readAssetCache();
    readCache();
    EXPECT_EQ(console_, "");
    EXPECT_TRUE(assetTable.empty());
    EXPECT_TRUE(pageCache.empty());
}

// A run that ends early over a cache.db that already held pages: the line counts the pages the next
// run finds (the file's and this run's) apart from this run's gain.
TEST_F(CacheFiles, AnEarlyEndCountsThePagesKeptApartFromThoseGained) {
    pageCache = {{"https://b/goods/1", "a"}, {"https://b/goods/2", "b"}, {"https://b/goods/3", "c"}};
    saveCache();
    resetRunState();
    readCache();
    ASSERT_EQ(pageCache.size(), 3u);
    for (const char* url : {"https://b/goods/4", "https://b/goods/5"}) {
        pageCache[url] = "d";
        // The three loaded pages get no such call. With 3 loaded and 2 added here, the line below
        // must say 5 kept and 2 gained.
        pageGained();
    }
    keepPageCache();
    EXPECT_EQ(console_, "已保存cache.db：下次运行可直接使用5个商品页面的磨损度区间记录(本次新增2个)\n");
    // No saveCache() was called after the new pages were added, so finding 5 after this reset
    // proves that keepPageCache() wrote the file itself.
    resetRunState();
    readCache();
    EXPECT_EQ(pageCache.size(), 5u);
}

// Carries no count of its own: the number of entries is passed to mapValue() separately, which
// lets a case claim 3 entries and supply 2.
std::string entry(std::string_view key, const std::string& record) { return t(key) + record; }

// Streams of the asset file, each with the entries that must be in the table afterwards and
// whether a decode error is printed. The run always goes on.
TEST_F(CacheFiles, AssetStreamsLoadWhatTheyCanAndReportFaults) {
    const std::string defs = kAssetMapDef + assetRecordDef();
    // The numbers between values are steps from the previous field, counted from before the first,
    // and 0 ends the record. Here 1 reaches field 1 and 1 + 2 reaches field 3; in rec2 the steps 3
    // and 6 reach field 9, the last one.
    const std::string rec1 = u(1) + f(12.5) + u(2) + t("x") + u(0);    // BuffSellPrice, Name
    const std::string rec2 = u(3) + t("y") + u(6) + t("link") + u(0);  // Name, ActionLink
    const std::string twoEntries = defs + mapValue(66, 2, entry("1", rec1) + entry("2", rec2));
    const Asset asset1{.BuffSellPrice = 12.5, .Name = "x"};
    const Asset asset2{.Name = "y", .ActionLink = "link"};
    // The lists from here on are copies of the real field list with one kind of change in each, so
    // a case that uses one fails or passes for that change alone.
    Fields tenFields = assetFields();
    tenFields.emplace_back("Tenth", 6);
    Fields withoutActionLink = assetFields();
    withoutActionLink.pop_back();
    Fields nameAsNumber = assetFields();
    // Index 2 is Name, the third field. The record bytes stay as they were; the declared type
    // alone must be enough to refuse the stream.
    nameAsNumber[2].second = 4;
    Fields emptyName = assetFields();
    emptyName.emplace_back("", 6);
    // Appends fields the table has no place for, after the nine known ones. Their values must be
    // skipped by exactly their own length, or whatever follows would be read from the wrong
    // position.
    Fields composite = assetFields();
    for (auto field : Fields{{"Stickers", 70},
                             {"Counts", 71},
                             {"Pair", 72},
                             {"Any", 8},
                             {"Blob", 73},
                             {"Inner", 69},
                             {"Raw", 5},
                             {"Flag", 1},
                             {"Z", 7}}) {
        composite.push_back(field);
    }
    // These definitions come after the record that refers to ids 69 to 73, so the types can be
    // resolved only once the definitions have been read, not as each one arrives.
    const std::string compositeDefs = recordDef(69, {{"A", 6}, {"B", 2}}, "Sticker") + listDef(70, 69) +
                                      mapDef(71, 6, 3) + arrayDef(72, 4, 2) + ownDef(73, "Own");
    const std::string sticker = u(1) + t("s") + u(1) + i(-5) + u(0);
    // Name is field 3 and the step of 7 leads to field 10, the first unknown one; the later fields
    // follow by steps of 1. The ending 0 is found only if each composite value was skipped in
    // full, so a good load checks the skipping as well.
    const std::string compositeRecord = u(3) + t("x") +                  // Name
                                        u(7) + u(2) + sticker + u(0) +   // Stickers: two records
                                        u(1) + u(1) + t("k") + u(300) +  // Counts: one entry
                                        u(1) + u(2) + f(1.5) + f(2) +    // Pair
                                        u(1) + t("int") + i(2) + u(2) + u(0) + i(6) +  // Any: an integer
                                        u(1) + t("\x01\x02") +                         // Blob
                                        u(1) + sticker +                               // Inner
                                        u(1) + t("raw") + u(1) + u(1) + u(1) + f(1) + f(2) +  // Raw, Flag, Z
                                        u(0);
    // Dropping 3 bytes removes the end mark and the last two letters of "link". The first entry is
    // still complete and must load; the second must not appear, not even with the Name that was
    // already read.
    const std::string cutTwo = twoEntries.substr(0, twoEntries.size() - 3);

    struct Case {
        const char* what;
        std::string bytes;
        // An entry belongs here only if its whole record was read before the fault. Faults in the
        // definitions or in the value's type leave the table empty even when the entries
        // themselves are well formed.
        AssetTable expected;
        bool decodeError;
    } cases[] = {
        {"reference bytes",
         defs + hexBytes("11 FF 84 00 01 04 31 32 33 34 01 FE 29 40 02 01 78 00"),
         {{"1234", asset1}},
         false},
        {"two entries, then bytes that are never read",
         twoEntries + "junk",
         {{"1", asset1}, {"2", asset2}},
         false},
        {"repeated key: the later entry wins",
         defs + mapValue(66, 2, entry("1", rec1) + entry("1", rec2)),
         {{"1", asset2}},
         false},
        {"other ids, record defined first",
         recordDef(90, assetFields()) + mapDef(70, 6, 90) + mapValue(70, 1, entry("1", rec1)),
         {{"1", asset1}},
         false},
        {"all-empty record", defs + mapValue(66, 1, entry("e", u(0))), {{"e", Asset{}}}, false},
        {"extra tenth field is skipped",
         kAssetMapDef + recordDef(65, tenFields) +
             mapValue(66, 1, entry("1", u(3) + t("x") + u(7) + t("tenth") + u(0))),
         {{"1", Asset{.Name = "x"}}},
         false},
        {"no ActionLink in the record form",
         kAssetMapDef + recordDef(65, withoutActionLink) + mapValue(66, 1, entry("1", rec1)),
         {{"1", asset1}},
         false},
        {"no matching field names",
         kAssetMapDef + recordDef(65, {{"Other", 6}}) + mapValue(66, 1, entry("1", u(1) + t("o") + u(0))),
         {{"1", Asset{}}},
         false},
        {"unknown fields of composite types",
         kAssetMapDef + recordDef(65, composite) + compositeDefs +
             mapValue(66, 1, entry("1", compositeRecord)),
         {{"1", Asset{.Name = "x"}}},
         false},
        {"dynamic value with its own definition and a nil one",
         kAssetMapDef + recordDef(65, {{"Any", 8}, {"More", 8}, {"Name", 6}}) +
             mapValue(66, 1,
                      entry("1", u(1) + t("pair") + recordDef(80, {{"P", 6}}).substr(1) + u(6) + i(80) +
                                     u(4) + u(1) + t("p") + u(0) + u(1) + u(0) + u(1) + t("n") + u(0))),
         {{"1", Asset{.Name = "n"}}},
         false},

        {"empty file", "", {}, true},
        {"only definitions", defs, {}, true},
        {"cut inside the definitions", defs.substr(0, 30), {}, true},
        {"cut inside the value: entries before the cut stay", cutTwo, {{"1", asset1}}, true},
        {"definition of a reserved id",
         msg(i(-63) + u(4) + u(1) + common(63) + u(0) + u(0)) + twoEntries,
         {},
         true},
        {"duplicate definition", kAssetMapDef + twoEntries, {}, true},
        {"bytes left in a definition",
         msg(kAssetMapDef.substr(1) + "x") + assetRecordDef() + mapValue(66, 1, entry("1", rec1)),
         {},
         true},
        {"definition without a form", msg(i(-70) + u(0)) + twoEntries, {}, true},
        {"message longer than allowed", u(std::uint64_t{1} << 33) + "x", {}, true},
        {"value type undefined", mapValue(66, 1, entry("1", rec1)), {}, true},
        {"value is a map to texts", mapDef(66, 6, 6) + mapValue(66, 1, t("1") + t("x")), {}, true},
        {"map keys are not texts",
         mapDef(66, 4, 65) + assetRecordDef() + mapValue(66, 1, f(1) + rec1),
         {},
         true},
        {"value is a record", assetRecordDef() + msg(i(65) + rec1), {}, true},
        {"Name declared as a number",
         kAssetMapDef + recordDef(65, nameAsNumber) + mapValue(66, 1, entry("1", rec1)),
         {},
         true},
        {"empty field name",
         kAssetMapDef + recordDef(65, emptyName) + mapValue(66, 1, entry("1", rec1)),
         {},
         true},
        {"unknown field of an undefined type",
         kAssetMapDef + recordDef(65, {{"Q", 99}}) + mapValue(66, 1, entry("1", u(0))),
         {},
         true},
        {"single-value step other than 0", defs + msg(i(66) + u(1) + u(1) + entry("1", rec1)), {}, true},
        {"step past the last field after one good entry",
         defs + mapValue(66, 2, entry("1", rec1) + entry("2", u(10) + t("x") + u(0))),
         {{"1", asset1}},
         true},
        {"count byte asking for 9 bytes",
         defs + mapValue(66, 2, entry("1", rec1) + t("2") + hexBytes("01 F7 00")),
         {{"1", asset1}},
         true},
        {"text running past its message", defs + mapValue(66, 1, t("1") + u(3) + u(50) + "abc"), {}, true},
        {"fewer entries than counted",
         defs + mapValue(66, 3, entry("1", rec1) + entry("2", rec2)),
         {{"1", asset1}, {"2", asset2}},
         true},
        {"array with the wrong count",
         kAssetMapDef + recordDef(65, {{"Pair", 72}}) + arrayDef(72, 4, 2) +
             mapValue(66, 1, entry("1", u(1) + u(3) + f(1) + f(2) + f(3) + u(0))),
         {},
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs empty tables and a cleared console, since entries or messages of the
        // previous case would otherwise mix with its own.
        resetRunState();
        capture_.clear();
        writeFile("cache_asset.db", c.bytes);
        readAssetCache();
        EXPECT_EQ(assetTable, c.expected);
        if (c.decodeError) {
            EXPECT_TRUE(console_.starts_with("decode error: ")) << console_;
            // The only newline must be the last character, so a fault gives exactly one line
            // however deep in the stream it was found.
            EXPECT_TRUE(console_.ends_with("\n") && console_.find('\n') == console_.size() - 1) << console_;
        } else {
            EXPECT_EQ(console_, "");
        }
    }
}

TEST_F(CacheFiles, PageStreamsLoadWhatTheyCanAndReportFaults) {
    // The last case cuts at a fixed 25 bytes, which must fall after the first entry and inside the
    // second. A change to this definition's length moves that point.
    const std::string def = mapDef(67, 6, 6);
    struct Case {
        const char* what;
        std::string bytes;
        PageCache expected;
        bool decodeError;
    } cases[] = {
        {"reference bytes",
         hexBytes("0E FF 85 04 01 02 FF 86 00 01 0C 01 0C 00 00 08 FF 86 00 01 01 61 01 62"),
         {{"a", "b"}},
         false},
        {"empty texts", def + mapValue(67, 2, t("") + t("") + t("u") + t("")), {{"", ""}, {"u", ""}}, false},
        {"empty file", "", {}, true},
        {"elements are records", kAssetMapDef + assetRecordDef() + mapValue(66, 1, t("1") + u(0)), {}, true},
        {"elements are numbers", mapDef(67, 6, 4) + mapValue(67, 1, t("a") + f(1)), {}, true},
        {"cut after one entry",
         (def + mapValue(67, 2, t("a") + t("b") + t("c") + t("d"))).substr(0, 25),
         {{"a", "b"}},
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetRunState();
        capture_.clear();
        writeFile("cache.db", c.bytes);
        readCache();
        EXPECT_EQ(pageCache, c.expected);
        EXPECT_EQ(console_.starts_with("decode error: "), c.decodeError) << console_;
    }
}

TEST_F(CacheFiles, AnUnreadableFileIsReportedAndTheRunGoesOn) {
    fs::create_directory("cache.db");  // opens, but cannot be read
    readCache();
    EXPECT_TRUE(console_.starts_with("decode error: read cache.db: ")) << console_;
    if (::geteuid() != 0) {  // permissions do not stop the superuser
        // Covers the other message: a file that cannot be opened gives "open file error", while
        // one that opens but fails on reading gives "decode error".
        capture_.clear();
        writeFile("cache_asset.db", "x");
        fs::permissions("cache_asset.db", fs::perms::none);
        readAssetCache();
        EXPECT_TRUE(console_.starts_with("open file error: open cache_asset.db: ")) << console_;
        EXPECT_TRUE(console_.ends_with("\n"));
    }
}

TEST_F(CacheFiles, AFailedSaveLeavesTheOldFileAsItWas) {
    pageCache["old"] = "page";
    assetTable["1"] = Asset{.Name = "old"};
    saveCache();
    saveAssetCache();
    const std::string oldPages = readFile("cache.db");
    const std::string oldAssets = readFile("cache_asset.db");
    // With 100000 bytes in one text, each new file is far above the 1000-byte limit set below, so
    // its write must fail part way.
    pageCache["new"] = std::string(100000, 'n');
    assetTable["2"] = Asset{.Name = std::string(100000, 'n')};

    // A write that fails (file size limit): "encode error", old files intact, no temporary file.
    {
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default this signal ends the process when a write goes over the limit. Ignored, it
        // lets the write return the "File too large" error that the save has to report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Lowers the soft limit alone. The hard limit stays, so the old value can be set again
        // without privileges.
        small.rlim_cur = 1000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        saveCache();
        saveAssetCache();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        // The message names the file that failed: the new file beside the old one.
        EXPECT_THAT(console_, ::testing::MatchesRegex(
                                  "encode error: write cache\\.db\\.tmp-[0-9]+-[0-9]+: File too "
                                  "large\nencode error: write cache_asset\\.db\\.tmp-[0-9]+-[0-9]+: "
                                  "File too large\n"));
        EXPECT_EQ(readFile("cache.db"), oldPages);
        EXPECT_EQ(readFile("cache_asset.db"), oldAssets);
        // Neither failed save may leave its temporary file behind, although both had already
        // created one.
        EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache.db", "cache_asset.db"}));
    }

    // The target cannot be replaced (a directory stands there): "create file error".
    capture_.clear();
    // A file cannot be renamed over a directory, so here the new file is written in full and the
    // last step fails. The listing below shows that the temporary file is removed in that case
    // too.
    fs::remove("cache.db");
    fs::create_directory("cache.db");
    saveCache();
    EXPECT_TRUE(console_.starts_with("create file error: rename cache.db: ")) << console_;
    EXPECT_TRUE(fs::is_directory("cache.db"));
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache.db", "cache_asset.db"}));

    // A working directory that no longer exists: nothing can be created in it.
    capture_.clear();
    fs::path gone = dir_ / "gone";
    fs::create_directory(gone);
    // The process stands in the directory while it is removed, so relative names have nowhere to
    // resolve and the open fails. The way back to dir_ comes before the check, so that later steps
    // have a valid working directory.
    fs::current_path(gone);
    fs::remove(gone);
    saveAssetCache();
    fs::current_path(dir_);
    EXPECT_EQ(console_, "create file error: open cache_asset.db: No such file or directory\n");
}

// A save deletes files whose owner has ended, so a loose match could delete something else. A name
// counts only as the cache's name, ".tmp-", a positive process id that fits an int, "-" and digits
// to the end.
TEST(TemporaryFileNames, OnlyExactlyASavesPatternNamesAnOwner) {
    struct Case {
        const char* entry;
        // Empty when the name is not one that a save of this cache would make.
        std::optional<int> owner;
    } cases[] = {
        {"cache.db.tmp-4242-1", 4242},
        {"cache.db.tmp-1-17", 1},
        {"cache.db.tmp-4242-", std::nullopt},
        {"cache.db.tmp--1", std::nullopt},
        {"cache.db.tmp-4242-1x", std::nullopt},
        {"cache.db.tmp-42a2-1", std::nullopt},
        {"cache.db.tmp-+42-1", std::nullopt},
        {"cache.db.tmp-0-1", std::nullopt},
        {"cache.db.tmp-99999999999999999999-1", std::nullopt},
        {"cache.db.tmp-4242-1-2", std::nullopt},
        {"cache.db.tmp-4242", std::nullopt},
        {"cache_asset.db.tmp-4242-1", std::nullopt},  // another file's
        {"xcache.db.tmp-4242-1", std::nullopt},
        {"cache.db", std::nullopt},
        {"cache.db.TMP-4242-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(temporaryFileOwner(c.entry, "cache.db"), c.owner) << c.entry;
}

// A pid that ran a moment ago and does not run any more.
int endedProcessId() {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and output buffers copied from the test process, which would
    // otherwise run or be printed twice.
    if (pid == 0) ::_exit(0);
    // Waiting is what makes the id count as ended: a child that has exited but was not waited for
    // still exists as a process.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<int>(pid);
}

TEST_F(CacheFiles, ASuccessfulSaveRemovesTheLeftoversOfEndedProcesses) {
    const std::string ended = std::to_string(endedProcessId());
    const std::string running = std::to_string(::getppid());  // the test runner's parent
    const std::string self = std::to_string(::getpid());
    writeFile("cache.db", "old pages");
    // Two names qualify for removal; the others differ from them in one respect each, such as the
    // owner, the cache or an added ending.
    for (const std::string& name : std::vector<std::string>{
             "cache.db.tmp-" + ended + "-1", "cache.db.tmp-" + ended + "-7", "cache.db.tmp-" + running + "-1",
             "cache.db.tmp-" + self + "-999", "cache_asset.db.tmp-" + ended + "-1",
             "cache.db.tmp-" + ended + "-1.bak", "notes.txt"})
        writeFile(name.c_str(), "half a save");
    // The name fits the pattern and its owner has ended, so only its being a directory keeps it
    // from being removed.
    fs::create_directory("cache.db.tmp-" + ended + "-2");
    pageCache["page"] = "segment";

    saveCache();
    EXPECT_EQ(console_, "");
    // The ended process's two files of this cache are gone; another process's (still running), our
    // own, another cache's, other names and a directory stay.
    std::vector<std::string> kept{"cache.db",
                                  "cache.db.tmp-" + ended + "-1.bak",
                                  "cache.db.tmp-" + ended + "-2",
                                  "cache.db.tmp-" + running + "-1",
                                  "cache.db.tmp-" + self + "-999",
                                  "cache_asset.db.tmp-" + ended + "-1",
                                  "notes.txt"};
    // The sort order depends on the digits of the process ids, so the expected list cannot be
    // written down in order beforehand.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(directoryNames(), kept);
    pageCache.clear();
    readCache();
    EXPECT_EQ(pageCache, (std::map<std::string, std::string>{{"page", "segment"}}));

    // A save that fails removes nothing.
    writeFile(("cache.db.tmp-" + ended + "-3").c_str(), "half a save");
    // A directory in place of the target makes the rename fail. The leftover of the ended process
    // must then survive, as clearing up belongs to a save that succeeded.
    fs::remove("cache.db");
    fs::create_directory("cache.db");
    capture_.clear();
    saveCache();
    EXPECT_TRUE(console_.starts_with("create file error: rename cache.db: ")) << console_;
    EXPECT_TRUE(fs::exists("cache.db.tmp-" + ended + "-3"));
}

TEST_F(CacheFiles, SavingKeepsThePermissionsOfTheOldFile) {
    writeFile("cache.db", "");
    fs::permissions("cache.db", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    saveCache();
    EXPECT_EQ(fs::status("cache.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove("cache.db");
    // With no old file to copy permissions from, the mode comes from the umask: 0666 without the
    // bits of 022 is 0644. Setting it here keeps the result independent of the environment.
    mode_t mask = ::umask(022);
    saveCache();
    ::umask(mask);
    EXPECT_EQ(fs::status("cache.db").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
}

// Runs `body` as a user without privileges and gives what it returns: in a child process that
// drops to "nobody" when the tests run as the superuser, else right here.
struct Unprivileged {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    bool dropping = ::geteuid() == 0;

    Unprivileged() {
        if (!dropping) return;
        const passwd* nobody = ::getpwnam("nobody");
        // 65534 stands in when the system has no "nobody" entry; the calls that take the ids need
        // no matching account.
        uid = nobody != nullptr ? nobody->pw_uid : 65534;
        gid = nobody != nullptr ? nobody->pw_gid : 65534;
    }
    // Gives the file to that user (when the tests can).
    void own(const fs::path& path) const {
        if (dropping) {
            EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
        }
    }
    // In the child, the body works on a copy of memory: changes to the tables or the console do
    // not reach the caller, who sees just the returned text and the files. Without dropping, it
    // runs in this process and its changes stay.
    std::string run(const std::function<std::string()>& body) const {
        if (!dropping) return body();
        int out[2];
        if (::pipe(out) != 0) return "pipe failed";
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            // The groups have to go before the user id, since after setuid() the process no longer
            // has the right to change them. Exit status 99 marks a failed drop and 98 a failed
            // write of the result.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
            std::string result = body();
            if (::write(out[1], result.data(), result.size()) < 0) ::_exit(98);
            ::_exit(0);
        }
        ::close(out[1]);
        std::string result;
        char buffer[4096];
        ssize_t n;
        // Reading ends when no write end is open, which is why the parent closed its own first. It
        // also comes before the wait, as a child with more output than the pipe holds would
        // otherwise block forever.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            result.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return result;
    }
};

// Saving where the user may rewrite the cache files but not create files: rewritten in place;
// a cache file the user may not write: refused, as a plain rewrite would be, and left unchanged.
TEST_F(CacheFiles, SavingAsAUserWithoutWriteRightsOnTheDirectoryOrTheFile) {
    Unprivileged user;
    // Another user needs the search right on each parent to reach dir_. Without it the saves would
    // fail for a reason the test is not about, so it is skipped.
    for (fs::path p = dir_.parent_path(); p != p.root_path(); p = p.parent_path()) {
        if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none && user.dropping)
            GTEST_SKIP() << p << " cannot be entered by another user";
    }
    pageCache["page"] = "segment";
    assetTable["1"] = Asset{.Name = "item"};
    // Returns the console text by value, because that string is all that comes back from the child
    // process.
    const auto save = [this] {
        capture_.clear();
        saveCache();
        saveAssetCache();
        return console_;
    };
    // Tells a rewrite from a replacement: rewriting in place keeps the inode number, while
    // renaming a new file over the old one changes it.
    const auto inode = [](const char* name) {
        struct stat info {};
        ::stat(name, &info);
        return info.st_ino;
    };

    // A directory that takes no new file, with cache files the user may write: saved in place.
    writeFile("cache.db", "old pages");
    writeFile("cache_asset.db", "old assets");
    user.own("cache.db");
    user.own("cache_asset.db");
    fs::permissions("cache.db", static_cast<fs::perms>(0640));
    // Without the write right on the directory no file can be created, renamed or removed in it,
    // but existing files can still be opened for writing. The superuser is not held by this, hence
    // the drop in run().
    fs::permissions(dir_, static_cast<fs::perms>(0555));
    const ino_t pagesInode = inode("cache.db");
    std::string printed = user.run(save);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache.db", "cache_asset.db"}));
    EXPECT_EQ(inode("cache.db"), pagesInode);  // the same file, rewritten
    EXPECT_EQ(fs::status("cache.db").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    // When the save ran in a child, this process still holds its own tables, so they are emptied
    // to make sure the contents come from the files.
    pageCache.clear();
    assetTable.clear();
    readCache();
    readAssetCache();
    EXPECT_EQ(console_, "");
    EXPECT_EQ(pageCache, (std::map<std::string, std::string>{{"page", "segment"}}));
    EXPECT_EQ(assetTable["1"].Name, "item");

    // The same directory without the files: nothing can be saved.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove("cache.db");
    fs::permissions(dir_, static_cast<fs::perms>(0555));
    printed = user.run(save);
    // One line only: cache_asset.db still exists and belongs to the user, so its save goes through
    // in place without a message.
    EXPECT_EQ(printed, "create file error: open cache.db: Permission denied\n");
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache_asset.db"}));

    // A directory that takes new files, with a cache file the user may not write: refused, and the
    // file stays as it was (no rename around it).
    fs::permissions(dir_, static_cast<fs::perms>(0777));
    writeFile("cache.db", "read-only pages");
    user.own("cache.db");
    // Set last, because an unprivileged test run could not write the contents after this.
    fs::permissions("cache.db", static_cast<fs::perms>(0444));
    printed = user.run(save);
    EXPECT_EQ(printed, "create file error: open cache.db: Permission denied\n");
    EXPECT_EQ(readFile("cache.db"), "read-only pages");
    EXPECT_EQ(fs::status("cache.db").permissions() & fs::perms::all, static_cast<fs::perms>(0444));
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"cache.db", "cache_asset.db"}));
    fs::permissions(dir_, fs::perms::owner_all);
}

}  // namespace
}  // namespace skinprofit
