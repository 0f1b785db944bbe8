// Start-up on Windows (init_windows.cpp): the paths the log's place is decided from, and standard
// error pointed at the crash file and back.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "init.h"
#include "init_platform.h"
#include "platform/files/file_io.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// Compares the directory with the standard library's canonical form of the same executable, so the
// two ways of resolving it must agree.
TEST(WindowsStartUp, TheExecutablesDirectoryIsItsFinalPathWithADriveLetter) {
    Result<std::string> executable = executablePath();
    ASSERT_TRUE(executable.ok()) << executable.error();
    // Ties the test to a binary built under the name unit_tests.exe.
    EXPECT_TRUE(executable->ends_with("\\unit_tests.exe")) << *executable;
    Result<std::string> dir = getCurrentAbPathByExecutable();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, pathText(std::filesystem::canonical(pathFromUtf8(*executable)).parent_path()));
    // Guards the substr below, which throws when its start lies past the end of the string.
    ASSERT_GE(dir->size(), 3u);
    EXPECT_EQ(dir->substr(1, 2), ":\\") << *dir;  // "C:\...", not the "\\?\C:\..." the system gives
}

TEST(WindowsStartUp, CanonicalPathsOfChineseNamesShortNamesAndMissingOnes) {
    TempDir dir;
    std::filesystem::path folder = dir.path() / pathFromUtf8("工作 目录");
    std::filesystem::create_directory(folder);
    const std::string expected = pathText(std::filesystem::canonical(folder));
    EXPECT_EQ(canonicalPath(folder), expected);
    EXPECT_TRUE(expected.ends_with("\\工作 目录")) << expected;
    // The same folder through a relative path with "..".
    testing::WorkingDirectory inside(folder);
    // The working directory is the folder itself, so ".." climbs to its parent and the name leads
    // back down.
    EXPECT_EQ(canonicalPath(pathFromUtf8("..\\工作 目录")), expected);
    // The 8.3 name, where the volume makes one, is expanded.
    wchar_t shortName[MAX_PATH];
    // Returns 0 on failure and the needed size when the buffer is too small. A length strictly
    // between 0 and MAX_PATH therefore means the buffer was filled.
    DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        EXPECT_EQ(canonicalPath(std::filesystem::path(shortName)), expected);
    }
    // A missing path gives an empty string, not an error, and the containment test takes an empty
    // folder as inside nothing.
    EXPECT_EQ(canonicalPath(folder / "missing"), "");
}

TEST(WindowsStartUp, TheTemporaryDirectoryHasNoTrailingSeparator) {
    TempDir dir;
    const std::string base = pathText(dir.path());
    // GetTempPathW takes TMP first, then TEMP.
    for (const std::string& tmp : {base, base + "\\", base + "\\\\", base + "/"}) {
        ScopedEnvironment variable("TMP", tmp.c_str());
        EXPECT_EQ(temporaryDirectory(), base) << tmp;
    }
}

TEST(WindowsStartUp, StandardErrorGoesToTheCrashFileAndBack) {
    TempDir dir;
    std::filesystem::path crash = dir.path() / "crash.log";
    Result<UniqueFd> fd = openForAppend(crash);
    ASSERT_TRUE(fd.ok()) << fd.error();
    // Kept to prove at the end that the undo step restores this very handle.
    HANDLE before = GetStdHandle(STD_ERROR_HANDLE);

    // Must be read before the move below, which gives the descriptor away.
    const HANDLE given = reinterpret_cast<HANDLE>(_get_osfhandle(fd->get()));
    ASSERT_TRUE(redirectStandardError(std::move(*fd)).ok());
    DWORD flags = 0;
    // The call fails for a closed handle, so false here means the original was closed once
    // redirected.
    EXPECT_FALSE(GetHandleInformation(given, &flags)) << "the crash file's own descriptor stays open";
    std::fputs("through the runtime\n", stderr);
    // Pushes the runtime's text out before the direct write below and before the redirect is
    // undone, which fixes the order of the two lines in the file.
    std::fflush(stderr);
    DWORD written = 0;
    const char system[] = "through the system handle\n";
    // The size less one leaves out the literal's terminating NUL.
    EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), system, sizeof system - 1, &written, nullptr));
    undoStandardErrorRedirect();

    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
    Result<std::string> text = readTextFile(crash);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "through the runtime\nthrough the system handle\n");
}

}  // namespace
}  // namespace skinprofit
