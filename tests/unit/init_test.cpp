#include <filesystem>

#include <gtest/gtest.h>

#include "init.h"

namespace skinprofit {
namespace {

TEST(LogPath, CallerDirectoryIsTheRecordedSourceDirectory) {
    EXPECT_EQ(callerDirectory("skinprofit/init.cpp"), "skinprofit");
    EXPECT_EQ(callerDirectory("a/b/init.cpp"), "a/b");
    EXPECT_EQ(callerDirectory("init.cpp"), ".");
    EXPECT_EQ(callerDirectory(""), "");
    // The build maps the source directory to the project's name.
    EXPECT_EQ(getCurrentAbPathByCaller(), "skinprofit");
}

TEST(LogPath, TheTemporaryDirectoryInsideTheExecutablesSelectsTheCallerDirectory) {
    struct Case {
        const char* executableDir;
        const char* tempDir;
        const char* logDir;
    } cases[] = {
        {"/opt/skinprofit", "/tmp", "/opt/skinprofit"},
        {"/tmp/build", "/tmp", "skinprofit"},
        {"/home/u/tmp-old/bin", "/tmp", "skinprofit"},  // a substring test, as on Windows
        {"/opt/x", "", "skinprofit"},                   // an unknown temporary directory
        {"", "/tmp", ""},                               // an executable directory not made canonical
        {"/TMP/x", "/tmp", "/TMP/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLogDirectory(c.executableDir, c.tempDir, "skinprofit"), c.logDir) << c.executableDir;
    }
}

TEST(LogPath, NameFromTheFirstArgumentsLastElement) {
    struct Case {
        const char* argument;
        const char* name;
    } cases[] = {
        {"skinprofit", "skinprofit.log"},
        {"./skinprofit", "skinprofit.log"},
        {"/opt/tools/report", "report.log"},
        {"/opt/tools/report.exe", "report.exe.log"},
        {"dir/", "dir.log"},
        {"/", "/.log"},
        {"", "..log"},
    };
    for (const auto& c : cases) EXPECT_EQ(logFileName(c.argument), c.name) << c.argument;
    EXPECT_EQ(joinPath("", "x.log"), "x.log");
    EXPECT_EQ(joinPath("/opt", "x.log"), "/opt/x.log");
    EXPECT_EQ(joinPath("/", "x.log"), "/x.log");
    EXPECT_EQ(joinPath("skinprofit", "x.log"), "skinprofit/x.log");
}

TEST(LogPath, ExecutableDirectoryIsCanonical) {
    Result<std::string> dir = getCurrentAbPathByExecutable();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace skinprofit
