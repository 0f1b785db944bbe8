/*
 * Checks that replaceFileContents puts the new content in place whole or leaves the target as it
 * was. Each test works in its own temporary directory, reads the target back and lists the
 * directory to prove that no helper file stays behind. Expected errors consist of the failed step,
 * the target's path and the system's text.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "xlsx_readback.h"

namespace skinprofit {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that can't be opened reads as an empty text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before a comparison.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFileContents, CreatesOrReplacesTheFileAndLeavesNothingElse) {
    testing::TempDir dir;
    std::string path = (dir.path() / "report.xlsx").string();
    ASSERT_TRUE(replaceFileContents(path, "first").ok());
    EXPECT_EQ(readFile(path), "first");
    ASSERT_TRUE(replaceFileContents(path, "second, longer").ok());
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"report.xlsx"});
}

TEST(ReplaceFileContents, FailuresNameTheFileAndLeaveNoTrace) {
    testing::TempDir dir;
    // A directory under the target's name lets the failure come as late as the rename, when there
    // is already something to clean up.
    std::string directoryTarget = (dir.path() / "taken.xlsx").string();
    fs::create_directory(directoryTarget);
    std::string missingDirectory = (dir.path() / "missing/report.xlsx").string();

    auto result = replaceFileContents(directoryTarget, "data");
    EXPECT_EQ(result.error, "rename " + directoryTarget + ": Is a directory");
    EXPECT_EQ(result.cleanupError, "");
    EXPECT_TRUE(fs::is_directory(directoryTarget));

    result = replaceFileContents(missingDirectory, "data");
    EXPECT_EQ(result.error, "open " + missingDirectory + ": No such file or directory");

    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken.xlsx"});
}

// A write that fails half-way (here: the file size limit) must not touch the existing file.
TEST(ReplaceFileContents, WriteFailureHalfWayKeepsTheExistingFile) {
    testing::TempDir dir;
    std::string path = (dir.path() / "report.xlsx").string();
    ASSERT_TRUE(replaceFileContents(path, "the earlier report").ok());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; ignored, it lets the write fail with an error
    // instead.
    auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again afterwards. 100000 bytes can't fit
    // within 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = replaceFileContents(path, std::string(100000, 'x'));
    // The limit holds for the whole process, so it is lifted before the checks, which may stop the
    // test or write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(result.error, "write " + path + ": File too large");
    EXPECT_EQ(readFile(path), "the earlier report");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"report.xlsx"});
}

}  // namespace
}  // namespace skinprofit
