// Standard input and output on Windows (console_windows.cpp): a console gives and takes characters,
// whatever its code page; a redirected handle is left to the runtime, which passes bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system/console.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// Points one standard handle elsewhere while the object lives.
class StandardHandle {
public:
    StandardHandle(DWORD which, HANDLE handle) : which_(which), previous_(GetStdHandle(which)) {
        SetStdHandle(which, handle);
    }
    ~StandardHandle() { SetStdHandle(which_, previous_); }
    StandardHandle(const StandardHandle&) = delete;
    StandardHandle& operator=(const StandardHandle&) = delete;

private:
    DWORD which_;
    HANDLE previous_;
};

struct OwnedHandle {
    HANDLE handle;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
};

// Puts `text` into the console's input as typed keys (a carriage return is the Enter key).
void type(HANDLE input, std::wstring_view text) {
    std::vector<INPUT_RECORD> records;
    for (wchar_t c : text) {
        for (BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = c;
            records.push_back(record);
        }
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
}

// What readConsoleByte hands out up to and including the next line feed (or the end of input).
std::string readLine() {
    std::string line;
    for (;;) {
        std::optional<int> byte = readConsoleByte();
        if (!byte || *byte < 0) return line + "<end>";
        line.push_back(static_cast<char>(*byte));
        if (*byte == '\n') return line;
    }
}

TEST(WindowsConsole, RedirectedHandlesAreLeftToTheRuntime) {
    testing::TempDir dir;
    OwnedHandle file(CreateFileW((dir.path() / "redirected").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
    StandardHandle output(STD_OUTPUT_HANDLE, file.handle);
    StandardHandle input(STD_INPUT_HANDLE, file.handle);
    EXPECT_FALSE(writeConsoleText("中文\n"));
    EXPECT_EQ(readConsoleByte(), std::nullopt);
    discardUnreadInput();
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file.handle, &size));
    EXPECT_EQ(size.QuadPart, 0);  // nothing written past the runtime
}

// Needs a console: under wine the test program has one when it runs on a terminal.
class WindowsConsoleInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (input_.handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console";
        FlushConsoleInputBuffer(input_.handle);
    }
    void TearDown() override {
        if (input_.handle != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input_.handle);
    }

    OwnedHandle input_{CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)};
};

TEST_F(WindowsConsoleInput, TypedCharactersComeAsUtf8AndCtrlZEndsTheInput) {
    StandardHandle standardInput(STD_INPUT_HANDLE, input_.handle);
    // A full-width space and Chinese, which the console's code page (437, 936) would mangle.
    type(input_.handle, L"\u3000中文 ok\r");
    EXPECT_EQ(readLine(), "\xE3\x80\x80中文 ok\r\n");
    type(input_.handle, L"\x1A\r");  // Ctrl+Z at the start of a line
    EXPECT_EQ(readLine(), "<end>");
}

TEST_F(WindowsConsoleInput, KeysTypedAheadAreDropped) {
    StandardHandle standardInput(STD_INPUT_HANDLE, input_.handle);
    type(input_.handle, L"typed ahead\r");
    discardUnreadInput();
    DWORD pending = 1;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(input_.handle, &pending));
    EXPECT_EQ(pending, 0u);
}

TEST(WindowsConsole, TextToAConsoleIsWrittenAsCharacters) {
    OwnedHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (console.handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console";
    StandardHandle output(STD_OUTPUT_HANDLE, console.handle);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console.handle, &before));
    UINT codePage = GetConsoleOutputCP();
    ASSERT_TRUE(SetConsoleOutputCP(437));          // a code page without Chinese
    bool written = writeConsoleText("控制台 ok");  // no line end: the screen must not scroll yet
    SetConsoleOutputCP(codePage);
    EXPECT_TRUE(written);
    // The screen holds the characters (a wide character may take two cells).
    std::wstring cells(40, L' ');
    DWORD got = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console.handle, cells.data(), static_cast<DWORD>(cells.size()),
                                            before.dwCursorPosition, &got));
    cells.resize(got);
    EXPECT_NE(cells.find(L'控'), std::wstring::npos);
    EXPECT_NE(cells.find(L"台"), std::wstring::npos);
    EXPECT_NE(cells.find(L" ok"), std::wstring::npos);
    writeConsoleText("\n");
}

}  // namespace
}  // namespace skinprofit
