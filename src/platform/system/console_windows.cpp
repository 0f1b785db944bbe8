// Standard input and output on Windows (see console.h). A console takes and gives characters
// (UTF-16), whatever its code page: bytes written to a console with code page 936 would show UTF-8
// as mojibake, and bytes read from it would be in that code page. Redirected handles carry bytes.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "platform/system/console.h"
#include "platform/text/utf16.h"

namespace skinprofit {

namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Console writes are cut into pieces that older consoles accept, never inside a surrogate pair.
constexpr std::size_t kConsoleChunk = 8192;

void writeConsole(HANDLE console, std::wstring_view text) {
    while (!text.empty()) {
        std::size_t length = std::min(text.size(), kConsoleChunk);
        if (length < text.size() && isHighSurrogate(text[length - 1])) --length;
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(length), &written, nullptr) ||
            written == 0)
            return;  // nowhere to report it: the console is the user's only channel
        text.remove_prefix(written);
    }
}

// Text typed at the console, as UTF-8, handed out a byte at a time.
std::string typed;
std::size_t typedNext = 0;
wchar_t heldSurrogate = 0;  // the first half of a pair whose second half is in the next read

// Reads the next line (or part of one) from the console; false at the end of input or on an error.
bool readConsoleLine(HANDLE console) {
    wchar_t buffer[1024];
    DWORD got = 0;
    std::wstring text;
    if (heldSurrogate != 0) text.push_back(heldSurrogate);
    heldSurrogate = 0;
    if (!ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) || got == 0)
        return false;
    text.append(buffer, got);
    // Ctrl+Z typed at the start of a line is the console's end of input.
    if (text.front() == L'\x1A') return false;
    if (isHighSurrogate(text.back()) && text.size() > 1) {
        heldSurrogate = text.back();
        text.pop_back();
    }
    typed = narrow(text);
    typedNext = 0;
    return true;
}

}  // namespace

bool writeConsoleText(std::string_view text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!isConsole(output)) return false;
    std::fflush(stdout);  // keeps the order with anything the C runtime holds
    writeConsole(output, widen(text));
    return true;
}

std::optional<int> readConsoleByte() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!isConsole(input)) return std::nullopt;
    while (typedNext == typed.size()) {
        if (!readConsoleLine(input)) return -1;
    }
    return static_cast<unsigned char>(typed[typedNext++]);
}

namespace {
// The title the first writeConsoleTitle replaced; none until then, and none without a console.
std::optional<std::wstring> firstTitle;
bool titleRead = false;
}  // namespace

void writeConsoleTitle(std::string_view title) {
    if (!titleRead) {
        titleRead = true;
        // A title takes less than 64 KB.
        std::wstring buffer(32768, L'\0');
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetConsoleTitleW(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0 && GetLastError() != ERROR_SUCCESS) return;  // no console: no title either
        buffer.resize(std::min<std::size_t>(length, buffer.size()));
        firstTitle = std::move(buffer);
    }
    if (firstTitle) SetConsoleTitleW(widen(title).c_str());
}

void writeFirstConsoleTitle() {
    if (firstTitle) SetConsoleTitleW(firstTitle->c_str());
}

// Keys typed ahead would otherwise stay in the console's input buffer and reach the command prompt
// after the program ends.
void discardUnreadInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(input)) FlushConsoleInputBuffer(input);
}

}  // namespace skinprofit
