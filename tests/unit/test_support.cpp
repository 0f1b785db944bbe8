/*
 * Resets run-wide state around each test, implements the scoped capture guards and prints log
 * entries for failed expectations. A listener registered during static initialization does the
 * resetting, so no test has to ask for it. The guards lend their own buffer or file to the console
 * or logger and detach it when destroyed, so two guards of one kind must not overlap.
 */
#include "test_support.h"

#include <ostream>

#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/number_format.h"
#include "run_state.h"

namespace skinprofit {

void PrintTo(const LogEntry& entry, std::ostream* out) {
    *out << (entry.level == LogEntry::Level::Error  ? "error"
             : entry.level == LogEntry::Level::Warn ? "warn"
                                                    : "info")
         << " {";
    for (const LogEntry::Member& member : entry.members) {
        *out << member.key << ": ";
        // Text is quoted and doubles carry a suffix, so the string 15, the integer 15 and the
        // double 15 print differently.
        if (const auto* text = std::get_if<std::string>(&member.value)) {
            *out << '"' << *text << '"';
        } else if (const auto* integer = std::get_if<std::int64_t>(&member.value)) {
            *out << *integer;
        } else {
            *out << shortestDecimal(std::get<double>(member.value)) << " (float)";
        }
        *out << ", ";
    }
    *out << "} \"" << entry.message << '"';
}

void PrintTo(const Output& output, std::ostream* out) {
    *out << "console \"" << output.console << "\", events [";
    for (const LogEntry& event : output.events) {
        *out << "\n    ";
        PrintTo(event, out);
    }
    *out << "]";
}

}  // namespace skinprofit

namespace skinprofit::testing {

namespace {

// Every test starts and ends with the run state of a fresh process. The process's own hooks go
// back to theirs too, should a guard ever be missing.
void resetEverything() {
    resetRunState();
    logger.attach(-1, -1);
    setAppClock(nullptr);
    captureConsole(nullptr);
}

class FreshRunState final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { resetEverything(); }
    void OnTestEnd(const ::testing::TestInfo&) override { resetEverything(); }
};

// GoogleTest takes ownership of the listener. It runs OnTestStart before building the fixture and
// OnTestEnd after destroying it, so resets never cut off a guard held as a fixture member.
[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunState);
    return true;
}();

}  // namespace

// Resets only the run state: fixture members already exist here, and resetEverything() would
// detach their captures.
void RunStateTest::SetUp() { resetRunState(); }
void RunStateTest::TearDown() { resetRunState(); }

ConsoleCapture::ConsoleCapture() { captureConsole(&text_); }
ConsoleCapture::~ConsoleCapture() { captureConsole(nullptr); }

TitleCapture::TitleCapture() { captureConsoleTitle(&capture_); }
TitleCapture::~TitleCapture() { captureConsoleTitle(nullptr); }

LogCapture::LogCapture() : file_(std::tmpfile()) {
    if (file_ == nullptr) std::abort();
    logger.attach(fileno(file_), -1);
}

LogCapture::~LogCapture() {
    // Detach first, so the logger never holds a closed descriptor.
    logger.attach(-1, -1);
    std::fclose(file_);
}

std::string LogCapture::text() const {
    std::fflush(file_);
    std::string text;
    char buffer[4096];
    std::size_t n;
    // The logger shares this file offset; reading on to the end puts it back where later entries
    // belong.
    std::rewind(file_);
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace skinprofit::testing
