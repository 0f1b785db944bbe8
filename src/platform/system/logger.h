// The process-wide JSON-lines log. Usage:
//   logger.info().str("URL", url).msg("cache hit");
// Each finished event becomes one line, handed to the file in a single write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skinprofit {

class Logger;

// An event as a value: what a decision says is to be logged, written later by Logger::write() as
// the builder below would write it.
struct LogEntry {
    enum class Level { Info, Warn, Error };
    // A text, an integer or a float (the builder's str, integer and number).
    using Value = std::variant<std::string, std::int64_t, double>;
    struct Member {
        std::string key;
        Value value;
        bool operator==(const Member&) const = default;
    };

    Level level = Level::Info;
    std::vector<Member> members;  // in the order they are written
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

// An event is written only by msg(): every way of starting or extending one is [[nodiscard]], so
// an event left without its message does not compile (with -Werror).
class [[nodiscard]] LogEvent {
public:
    [[nodiscard]] LogEvent& str(std::string_view key, std::string_view value);
    [[nodiscard]] LogEvent& integer(std::string_view key, std::int64_t value);
    [[nodiscard]] LogEvent& number(std::string_view key, double value);
    // Adds "time" and "message", closes the line and writes it.
    void msg(std::string_view message);

private:
    friend class Logger;
    LogEvent(Logger& logger, std::string_view level);
    void addKey(std::string_view key);

    Logger& logger_;
    std::string line_;
};

class Logger {
public:
    // Writes lines to `fd` from now on; a failed write is noted on `failureNoteFd` (the standard
    // error the process had when it started). A negative `fd` makes the logger discard events.
    void attach(int fd, int failureNoteFd);
    int fd() const { return fd_; }

    [[nodiscard]] LogEvent info() { return LogEvent(*this, "info"); }
    [[nodiscard]] LogEvent warn() { return LogEvent(*this, "warn"); }
    [[nodiscard]] LogEvent error() { return LogEvent(*this, "error"); }
    // Writes an event given as a value.
    void write(const LogEntry& entry);

    // Builds the line of an event finished at Unix time `t` (exposed for tests).
    static std::string finishLine(std::string line, long long t, std::string_view message);

private:
    friend class LogEvent;
    void writeLine(const std::string& line);

    int fd_ = -1;
    int failureNoteFd_ = -1;
};

extern Logger logger;

}  // namespace skinprofit
