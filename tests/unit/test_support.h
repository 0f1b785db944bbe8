// What every unit test shares. Each test starts from the run state of a fresh process and cannot
// see what an earlier test left: a listener (test_support.cpp) calls resetRunState() before and
// after every test, TEST and TEST_F alike. Tests change run-wide things only through the scoped
// guards below, which put back what they changed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "platform/net/transfer_error.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "test_clock.h"
#include "util.h"

namespace skinprofit {

// Events and outputs given as values show in a failed expectation as the log line and the console
// text they stand for.
void PrintTo(const LogEntry& entry, std::ostream* out);
void PrintTo(const Output& output, std::ostream* out);

}  // namespace skinprofit

namespace skinprofit::testing {

// The fixture of tests that work on the run state (tables, settings, clients): the same reset as
// every test gets, made explicit for readers of the fixture.
class RunStateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// What differs between the systems (test_support_posix.cpp, test_support_windows.cpp).
// A new directory of the test's own under the temporary directory (only its owner may enter it,
// where the system has such modes).
std::filesystem::path makeScratchDirectory();
// Sets an environment variable of the process, or removes it when `value` is nullptr.
void setEnvironment(const char* name, const char* value);
// Makes the C runtime read TZ again.
void applyTimeZone();
// Whether the C runtime's descriptor `fd` is open.
bool descriptorIsOpen(int fd);

// A scratch directory for one test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() : path_(std::filesystem::canonical(makeScratchDirectory())) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to `name` (UTF-8) inside the directory and gives the file's path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        std::filesystem::path file = path_ / pathFromUtf8(name);
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

// Makes `dir` the working directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// A fresh scratch directory that is the working directory while the object lives.
class ScratchWorkingDirectory {
public:
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        return dir_.write(name, bytes);
    }

private:
    TempDir dir_;
    WorkingDirectory working_{dir_.path()};
};

// Collects what the program prints while the object lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Records the console titles set (and put back) while the object lives.
class TitleCapture {
public:
    TitleCapture();
    ~TitleCapture();
    TitleCapture(const TitleCapture&) = delete;
    TitleCapture& operator=(const TitleCapture&) = delete;

    const std::vector<std::string>& titles() const { return capture_.titles; }
    int restores() const { return capture_.restores; }

private:
    ConsoleTitleCapture capture_;
};

// Points the log at a scratch file while the object lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;

private:
    std::FILE* file_;
};

// Sets (or, for nullptr, removes) an environment variable until the object ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* previous = std::getenv(name);
        hadValue_ = previous != nullptr;
        if (hadValue_) previous_ = previous;
        setEnvironment(name, value);
    }
    ~ScopedEnvironment() { setEnvironment(name_.c_str(), hadValue_ ? previous_.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string previous_;
};

// Sets TZ (a POSIX zone such as "CST-8", which needs no zone files) until the object ends.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* previous = std::getenv("TZ");
        hadZone_ = previous != nullptr;
        if (hadZone_) previous_ = previous;
        set(zone);
    }
    ~ScopedTimeZone() {
        setEnvironment("TZ", hadZone_ ? previous_.c_str() : nullptr);
        applyTimeZone();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void set(const char* zone) {
        setEnvironment("TZ", zone);
        applyTimeZone();
    }

private:
    bool hadZone_ = false;
    std::string previous_;
};

// "timeout", "tls", ...: a transfer error's kind by name, for assertion messages.
inline std::string_view transferErrorKindName(TransferErrorKind kind) {
    switch (kind) {
        case TransferErrorKind::Timeout: return "timeout";
        case TransferErrorKind::Tls: return "tls";
        case TransferErrorKind::Proxy: return "proxy";
        case TransferErrorKind::TooManyRedirects: return "too many redirects";
        case TransferErrorKind::TooLarge: return "too large";
        case TransferErrorKind::HostNotFound: return "host not found";
        case TransferErrorKind::NoNetwork: return "no network";
        case TransferErrorKind::Connection: return "connection";
        case TransferErrorKind::Other: return "other";
    }
    return "other";
}

// A byte source for readers that take bytes one at a time (a byte 0..255, -1 at the end): gives
// `input` byte by byte and records how much of it was read.
struct ByteFeed {
    std::string input;
    std::size_t read = 0;
    int operator()() { return read < input.size() ? static_cast<unsigned char>(input[read++]) : -1; }
};

}  // namespace skinprofit::testing
