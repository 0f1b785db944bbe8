/*
 * Builds a JSON object per event as text and writes it as one line. A LogEvent opens the object
 * with its level, the str, integer and number calls append members, and msg() has
 * Logger::finishLine add the time and message and close the object before writeLine sends it.
 * Nothing reaches the descriptor before msg(). The global logger drops its lines until attach()
 * gives it a descriptor.
 */
#include "platform/system/logger.h"

#include <cerrno>
#include <cstring>

#include "platform/files/file_io.h"
#include "platform/system/clock.h"
#include "platform/system/local_time.h"
#include "platform/text/json_string.h"
#include "platform/text/number_format.h"

namespace skinprofit {

Logger logger;

LogEvent::LogEvent(Logger& logger, std::string_view level) : logger_(logger) {
    // The object stays open until finishLine(). The level is always its first member, so addKey()
    // can put a comma before any later key.
    line_ = "{\"level\":";
    appendJsonString(line_, level);
}

void LogEvent::addKey(std::string_view key) {
    line_.push_back(',');
    appendJsonString(line_, key);
    line_.push_back(':');
}

LogEvent& LogEvent::str(std::string_view key, std::string_view value) {
    addKey(key);
    appendJsonString(line_, value);
    return *this;
}

LogEvent& LogEvent::integer(std::string_view key, std::int64_t value) {
    addKey(key);
    line_ += std::to_string(value);
    return *this;
}

LogEvent& LogEvent::number(std::string_view key, double value) {
    addKey(key);
    std::string text = shortestDecimal(value);
    // JSON has no number literal for these three, so they are written as strings.
    if (text == "NaN" || text == "+Inf" || text == "-Inf") {
        appendJsonString(line_, text);
    } else {
        line_ += text;
    }
    return *this;
}

void LogEvent::msg(std::string_view message) {
    // line_ is moved out here, so an event must not be used again after msg().
    logger_.writeLine(Logger::finishLine(std::move(line_), unixSeconds(), message));
}

std::string Logger::finishLine(std::string line, long long t, std::string_view message) {
    line += ",\"time\":";
    appendJsonString(line, formatLogTime(static_cast<std::time_t>(t)));
    if (!message.empty()) {
        line += ",\"message\":";
        appendJsonString(line, message);
    }
    line += "}\n";
    return line;
}

void Logger::write(const LogEntry& entry) {
    LogEvent event = entry.level == LogEntry::Level::Error  ? error()
                     : entry.level == LogEntry::Level::Warn ? warn()
                                                            : info();
    // Each call gives back `event` itself.
    for (const LogEntry::Member& member : entry.members) {
        if (const auto* text = std::get_if<std::string>(&member.value)) {
            (void)event.str(member.key, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&member.value)) {
            (void)event.integer(member.key, *integer);
        } else {
            (void)event.number(member.key, std::get<double>(member.value));
        }
    }
    event.msg(entry.message);
}

void Logger::attach(int fd, int failureNoteFd) {
    fd_ = fd;
    failureNoteFd_ = failureNoteFd;
}

void Logger::writeLine(const std::string& line) {
    if (fd_ < 0) return;
    long written = writeOnce(fd_, line);
    // A partial write counts as a failure too: it is noted, and the rest of the line is not sent
    // again.
    if (written == static_cast<long>(line.size())) return;
    std::string note = "log write failed: ";
    note += written < 0 ? std::strerror(errno) : "short write";
    note += "\n";
    if (failureNoteFd_ >= 0) {
        [[maybe_unused]] long ignored = writeOnce(failureNoteFd_, note);
    }
}

}  // namespace skinprofit
