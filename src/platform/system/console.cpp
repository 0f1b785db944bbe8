/*
 * Routes console text, window titles and input bytes either to a test's capture object or to the
 * platform's console functions. Output tries the console first and falls back to raw bytes on
 * stdout when that declines; input follows the same pattern. The capture pointers are borrowed, so
 * they must be reset before their targets go away.
 */
#include "platform/system/console.h"

#include <cerrno>
#include <cstdio>

#include "platform/files/file_io.h"

namespace skinprofit {

namespace {
std::string* captureBuffer = nullptr;
ConsoleTitleCapture* titleCapture = nullptr;
bool lineStart = true;
}  // namespace

void print(std::string_view text) {
    // Noted before the capture branch, so captured text counts too; empty text leaves the state as
    // it was.
    if (!text.empty()) lineStart = text.back() == '\n';
    if (captureBuffer != nullptr) {
        captureBuffer->append(text);
        return;
    }
    if (writeConsoleText(text)) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool atLineStart() { return lineStart; }

void printStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void captureConsole(std::string* buffer) { captureBuffer = buffer; }

void setConsoleTitle(std::string_view title) {
    if (titleCapture != nullptr) {
        titleCapture->titles.emplace_back(title);
        return;
    }
    writeConsoleTitle(title);
}

void restoreConsoleTitle() {
    if (titleCapture != nullptr) {
        ++titleCapture->restores;
        return;
    }
    writeFirstConsoleTitle();
}

void captureConsoleTitle(ConsoleTitleCapture* capture) { titleCapture = capture; }

int readInputByte() {
    if (std::optional<int> typed = readConsoleByte()) return *typed;
    char byte;
    for (;;) {
        long n = readOnce(0, &byte, 1);
        // The cast keeps bytes from 128 up positive: 0xFF gives 255, not the -1 that marks the
        // end.
        if (n == 1) return static_cast<unsigned char>(byte);
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace skinprofit
