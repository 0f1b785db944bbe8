// Files on Windows (file_io_windows.cpp): names reach the system as characters through the wide
// calls, a save replaces its file whole even where Windows keeps other handles on it, and a
// process id tells whether that process still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/text/utf16.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::TempDir;

// The names in `dir` as the system lists them (UTF-16), in UTF-8 and sorted.
std::vector<std::string> listed(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::filesystem::path& path) {
    Result<std::string> text = readTextFile(path);
    return text ? *text : "<" + text.error() + ">";
}

// A handle on `path` as another program holds one, reading and sharing `sharing` with others.
struct HeldOpen {
    HeldOpen(const std::filesystem::path& path, DWORD sharing)
        : handle(CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    HANDLE handle;
};

// The id of a process that ran a moment ago and has ended.
int endedProcessId() {
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(process.dwProcessId);
}

TEST(WindowsFiles, ChineseNamesAreTheSystemsNamesAndTheFaultsNameThemInUtf8) {
    TempDir dir;
    const std::string name = "资产 报表 \xF0\x9F\x98\x80.txt";  // a character beyond the BMP too
    std::filesystem::path file = dir.path() / pathFromUtf8(name);
    {
        Result<UniqueFd> fd = openForAppend(file);
        ASSERT_TRUE(fd.ok()) << fd.error();
        ASSERT_TRUE(writeAll(fd->get(), "内容"));
    }
    EXPECT_EQ(listed(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(pathText(file), pathText(dir.path()) + "\\" + name);
    EXPECT_EQ(contentOf(pathFromUtf8(pathText(file))), "内容");

    std::filesystem::path missing = dir.path() / pathFromUtf8("没有.txt");
    Result<std::string> read = readTextFile(missing);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "open " + pathText(dir.path()) + "\\没有.txt: No such file or directory");
}

TEST(WindowsFiles, CreateNewFileTellsAnExistingFileFromAFault) {
    TempDir dir;
    Result<std::optional<UniqueFd>> fresh = createNewFile(dir.path() / "a");
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_TRUE(fresh->has_value());
    Result<std::optional<UniqueFd>> again = createNewFile(dir.path() / "a");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(again->has_value());  // taken: no error, another name is tried
    Result<std::optional<UniqueFd>> nowhere = createNewFile(dir.path() / "no-dir" / "a");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(),
              "open " + pathText(dir.path() / "no-dir" / "a") + ": No such file or directory");
}

TEST(WindowsFiles, AReadOnlyFileIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    std::filesystem::path file = dir.write("cache.db", "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    Status probe = probeWritable(file);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error(), "open " + pathText(file) + ": Permission denied");

    FileReplacement replacement(file);
    Status created = replacement.create();
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), probe.error());
    EXPECT_EQ(contentOf(file), "old");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, AReplacementTakesThePlaceOfAFileThatOthersMayDelete) {
    TempDir dir;
    std::filesystem::path file = dir.write("报表.xlsx", "old");
    {
        // Open with every sharing right, as Explorer's preview and most readers open a file.
        HeldOpen reader(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
        FileReplacement replacement(file);
        ASSERT_TRUE(replacement.create().ok());
        ASSERT_TRUE(replacement.write("new").ok());
        ASSERT_TRUE(replacement.flush().ok());
        Status replaced = replacement.replace();
        EXPECT_TRUE(replaced.ok()) << replaced.error();
    }
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(listed(dir.path()), std::vector<std::string>{"报表.xlsx"});
}

TEST(WindowsFiles, AFileHeldOpenByAnotherProgramStaysAsItWas) {
    TempDir dir;
    std::filesystem::path file = dir.write("报表.xlsx", "old");
    {
        // Others may read it only (a spreadsheet program that has it open): refused before
        // anything is written, with the system's text.
        HeldOpen locked(file, FILE_SHARE_READ);
        ASSERT_NE(locked.handle, INVALID_HANDLE_VALUE);
        FileReplacement replacement(file);
        Status created = replacement.create();
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error(), "open " + pathText(file) + ": Permission denied");
    }
    {
        // Others may write but not delete or rename it: the rename fails, and the text says why.
        HeldOpen held(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        FileReplacement replacement(file);
        ASSERT_TRUE(replacement.create().ok());
        ASSERT_TRUE(replacement.write("new").ok());
        ASSERT_TRUE(replacement.flush().ok());
        Status replaced = replacement.replace();
        ASSERT_FALSE(replaced.ok());
        // "rename <target>: " and the system's text of the refusal, without its line end.
        const std::string prefix = "rename " + pathText(file) + ": ";
        EXPECT_EQ(replaced.error().substr(0, prefix.size()), prefix);
        EXPECT_GT(replaced.error().size(), prefix.size());
        EXPECT_NE(replaced.error().back(), '\n');
        EXPECT_NE(replaced.error().back(), '\r');
    }
    // The old file as it was, and no temporary file left beside it.
    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(listed(dir.path()), std::vector<std::string>{"报表.xlsx"});
}

TEST(WindowsFiles, ProcessIdsOfRunningAndEndedProcesses) {
    EXPECT_EQ(currentProcessId(), static_cast<int>(GetCurrentProcessId()));
    EXPECT_TRUE(processIsRunning(currentProcessId()));
    int ended = endedProcessId();
    ASSERT_GT(ended, 0);
    EXPECT_FALSE(processIsRunning(ended));
    EXPECT_FALSE(processIsRunning(0));
    EXPECT_FALSE(processIsRunning(-4));
}

TEST(WindowsFiles, ASaveRemovesTheLeftoversOfEndedProcessesOnly) {
    TempDir dir;
    const std::string ended = std::to_string(endedProcessId());
    const std::string self = std::to_string(currentProcessId());
    std::filesystem::path file = dir.write("cache.db", "old");
    for (const std::string& name : {"cache.db.tmp-" + ended + "-1", "cache.db.tmp-" + self + "-999",
                                    "cache_asset.db.tmp-" + ended + "-1"})
        dir.write(name, "half a save");
    FileReplacement replacement(file);
    ASSERT_TRUE(replacement.create().ok());
    ASSERT_TRUE(replacement.write("new").ok());
    ASSERT_TRUE(replacement.flush().ok());
    ASSERT_TRUE(replacement.replace().ok());
    std::vector<std::string> kept{"cache.db", "cache.db.tmp-" + self + "-999",
                                  "cache_asset.db.tmp-" + ended + "-1"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listed(dir.path()), kept);
    EXPECT_EQ(contentOf(file), "new");
}

}  // namespace
}  // namespace skinprofit
