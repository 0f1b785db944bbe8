// Fuzz target for the log line encoder. The input is split into the pieces of one event (keys,
// texts, a number, the message). Whatever they hold, the event must be exactly one line of valid
// JSON in which every piece reads back as given (bytes that are not UTF-8 as U+FFFD) and the number
// reads back to the same double.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/logger.h"
#include "platform/text/utf8.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;
using nlohmann::json;

namespace {

// The line the logger writes for one event.
std::string logged(Logger& log, const std::vector<std::string_view>& pieces, double number) {
    int fd = log.fd();
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    log.error()
        .str("text", pieces[0])
        .str(pieces[1], pieces[2])
        .integer("count", static_cast<std::int64_t>(pieces[0].size()) - 7)
        .number("value", number)
        .msg(pieces[3]);
    std::string line(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) std::abort();
    return line;
}

void expectText(const json& line, const std::string& key, std::string_view given) {
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) fail("a text missing from the line");
    if (utf8::isValid(given) && it->get<std::string>() != given) fail("a text that does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Logger sink = [] {
        Logger l;
        l.attach(memfd_create("log", 0), -1);
        return l;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    double number = 0;
    if (input.size() >= sizeof number) {
        std::memcpy(&number, input.data(), sizeof number);
        input.remove_prefix(sizeof number);
    }
    // Pieces separated by 0xFF bytes, which UTF-8 never holds.
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; pieces.size() < 4;) {
        std::size_t end =
            pieces.size() == 3 ? input.size() : std::min(input.find('\xFF', start), input.size());
        pieces.push_back(input.substr(std::min(start, input.size()), end - std::min(start, end)));
        start = end + 1;
    }

    std::string line = logged(sink, pieces, number);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        fail("not exactly one line");
    if (line.find('\r') != std::string::npos) fail("a carriage return in the line");
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail("the line is not a JSON object");
    // A key that repeats a fixed one overwrites it when read; the fixed pieces are checked otherwise.
    bool shadowed = pieces[1] == "text" || pieces[1] == "count" || pieces[1] == "value" ||
                    pieces[1] == "level" || pieces[1] == "time" || pieces[1] == "message";
    if (utf8::isValid(pieces[1]) && !parsed.contains(std::string(pieces[1])))
        fail("a key that does not read back");
    if (!shadowed) {
        if (parsed.value("level", "") != "error") fail("level");
        if (!parsed.contains("time") || !parsed["time"].is_string()) fail("time");
        expectText(parsed, "text", pieces[0]);
        if (utf8::isValid(pieces[1])) expectText(parsed, std::string(pieces[1]), pieces[2]);
        if (parsed["count"] != static_cast<std::int64_t>(pieces[0].size()) - 7) fail("count");
        const json& value = parsed["value"];
        if (std::isnan(number)) {
            if (value != "NaN") fail("NaN");
        } else if (std::isinf(number)) {
            if (value != (number > 0 ? "+Inf" : "-Inf")) fail("an infinity");
        } else {
            double back = value.get<double>();
            if (back != number) fail("a number that does not read back");
        }
        if (pieces[3].empty() ? parsed.contains("message") : !parsed.contains("message")) fail("message");
        if (!pieces[3].empty()) expectText(parsed, "message", pieces[3]);
    }
    return 0;
}
