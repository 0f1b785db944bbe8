/*
 * Checks how the log file's place is worked out from strings, from the pieces up to the choice
 * itself. A caller directory is cut from a recorded source path, a containment test compares two
 * folders, and that test decides between the executable's directory and the caller's. The file
 * name then comes from the program's first argument and is joined to the chosen directory. The
 * path style is passed as an argument, so Windows rules are checked on any system. The closing
 * test differs in that it asks the running system for its executable's path.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "init.h"

namespace skinprofit {
namespace {

// A bare file name gives ".", while an empty path stays empty, so an unrecorded source path can
// still be told from a file in the working directory.
TEST(LogPath, CallerDirectoryIsTheRecordedSourceDirectory) {
    EXPECT_EQ(callerDirectory("skinprofit/init.cpp"), "skinprofit");
    EXPECT_EQ(callerDirectory("a/b/init.cpp"), "a/b");
    EXPECT_EQ(callerDirectory("init.cpp"), ".");
    EXPECT_EQ(callerDirectory(""), "");
    // The build maps the source directory to the project's name.
    EXPECT_EQ(getCurrentAbPathByCaller(), "skinprofit");
}

// A shared text prefix is not enough: "/tmpbin" begins with "/tmp" but the match ends in the
// middle of an element, so it is outside. A folder counts as inside itself, and an empty string on
// either side gives false, even when both are empty.
TEST(LogPath, InsideAFolderMeansBelowItByWholeElements) {
    struct Case {
        const char* folder;
        const char* ancestor;
        bool posix;    // with POSIX paths
        bool windows;  // with Windows paths
    } cases[] = {
        {"/tmp/build", "/tmp", true, true},
        {"/tmp", "/tmp", true, true},  // the executable right in the temporary directory
        {"/tmp/a/b", "/tmp/", true, true},
        {"/opt/x", "/", true, true},
        {"/", "/", true, true},
        {"/var/tmp/x/build", "/tmp", false, false},  // text inside, but no ancestor
        {"/tmp-old/bin", "/tmp", false, false},
        {"/tmpbin", "/tmp", false, false},
        {"/tm", "/tmp", false, false},
        {"/TMP/x", "/tmp", false, true},
        {"/opt/x", "", false, false},  // a temporary directory not made canonical
        {"", "/tmp", false, false},    // an executable directory not made canonical
        {"", "", false, false},
        // Windows canonical forms: drive letters, either separator, no regard to letter case.
        {"C:\\Users\\Li\\AppData\\Local\\Temp\\Temp1_skinprofit.zip\\skinprofit",
         "C:\\Users\\Li\\AppData\\Local\\Temp", false, true},
        {"c:\\users\\li\\appdata\\local\\temp\\x", "C:\\Users\\Li\\AppData\\Local\\Temp", false, true},
        {"C:\\Users\\Li\\AppData\\Local\\Temp", "C:\\Users\\Li\\AppData\\Local\\Temp", true, true},
        {"C:\\Users\\Li\\AppData\\Local\\Temporary\\x", "C:\\Users\\Li\\AppData\\Local\\Temp", false, false},
        {"C:\\Program Files\\skinprofit", "C:\\Windows\\Temp", false, false},
        {"D:\\Temp\\x", "C:\\Temp", false, false},
        {"C:\\tools", "C:\\", false, true},
        {"C:/Temp/x", "C:\\Temp", false, true},
        {"\\\\server\\share\\Temp\\x", "\\\\server\\share\\Temp", false, true},
        {"\\\\server\\share2\\x", "\\\\server\\share", false, false},
        {"C:\\Temp\\Ärger", "c:\\temp", false, true},
    };
    // Both styles run on each row, which shows where they part: "/TMP/x" in "/tmp" is false for
    // POSIX and true for Windows, by letter case alone.
    for (const auto& c : cases) {
        EXPECT_EQ(isInsideFolder(c.folder, c.ancestor, kPosixPaths), c.posix)
            << c.folder << " in " << c.ancestor;
        EXPECT_EQ(isInsideFolder(c.folder, c.ancestor, kWindowsPaths), c.windows)
            << c.folder << " in " << c.ancestor;
    }
}

// Being inside the temporary directory is what switches to the caller directory, and makeDirectory
// goes with that switch. When an empty input makes the containment test fail, the executable's
// directory is kept, even if it is itself empty.
TEST(LogPath, TheTemporaryDirectoryAboveTheExecutableSelectsTheCallerDirectory) {
    struct Case {
        const char* executableDir;
        const char* tempDir;
        const char* logDir;
        bool make;
    } cases[] = {
        {"/opt/skinprofit", "/tmp", "/opt/skinprofit", false},
        {"/tmp/build", "/tmp", "skinprofit", true},
        {"/tmp", "/tmp", "skinprofit", true},
        {"/var/tmp/x/build", "/tmp", "/var/tmp/x/build", false},
        {"/home/u/tmp-old/bin", "/home/u/tmp", "/home/u/tmp-old/bin", false},
        {"/opt/x", "", "/opt/x", false},  // a temporary directory that does not exist
        {"", "/tmp", "", false},          // an executable directory not made canonical
        {"", "", "", false},
        {"/TMP/x", "/tmp", "/TMP/x", false},
    };
    for (const auto& c : cases) {
        LogPlacement place = chooseLogDirectory(c.executableDir, c.tempDir, "skinprofit", kPosixPaths);
        EXPECT_EQ(place.directory, c.logDir) << c.executableDir;
        EXPECT_EQ(place.makeDirectory, c.make) << c.executableDir;
    }
    // The two paths differ in letter case, so the match depends on the style argument reaching the
    // containment test.
    LogPlacement windows =
        chooseLogDirectory("C:\\Users\\Li\\AppData\\Local\\Temp\\Temp1_x.zip\\x",
                           "c:\\users\\li\\appdata\\local\\temp", "skinprofit", kWindowsPaths);
    EXPECT_EQ(windows.directory, "skinprofit");
    EXPECT_TRUE(windows.makeDirectory);
    // A build that recorded no source path logs in the working directory itself: nothing to make.
    LogPlacement unrecorded = chooseLogDirectory("/tmp/build", "/tmp", "", kPosixPaths);
    // Joined to a file name, an empty directory adds no separator, so the log gets a bare relative
    // name.
    EXPECT_EQ(unrecorded.directory, "");
    EXPECT_FALSE(unrecorded.makeDirectory);
}

// Trailing separators are dropped before the last element is taken, so "dir/" gives "dir.log". An
// extension stays, and ".log" is added after it.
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
}

// A separator goes in only where the directory is not empty and does not already end in one: "C:\"
// and "x.log" give "C:\x.log", without a doubled backslash.
TEST(LogPath, JoinedWithTheSystemsSeparator) {
    struct Case {
        const char* dir;
        PathStyle style;
        const char* path;
    } cases[] = {
        {"", kPosixPaths, "x.log"},           {"/opt", kPosixPaths, "/opt/x.log"},
        {"/", kPosixPaths, "/x.log"},         {"skinprofit", kPosixPaths, "skinprofit/x.log"},
        {"", kWindowsPaths, "x.log"},         {"C:\\pf", kWindowsPaths, "C:\\pf\\x.log"},
        {"C:\\", kWindowsPaths, "C:\\x.log"}, {"skinprofit", kWindowsPaths, "skinprofit\\x.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.dir, "x.log", c.style), c.path) << c.dir;
}

TEST(LogPath, ExecutableDirectoryIsCanonical) {
    Result<std::string> dir = getCurrentAbPathByExecutable();
    ASSERT_TRUE(dir.ok()) << dir.error();
    // Needs a system with /proc, where the link /proc/self/exe leads to the running binary.
    EXPECT_EQ(*dir, std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace skinprofit
