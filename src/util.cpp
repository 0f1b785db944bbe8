#include "util.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/console.h"
#include "platform/json_reading.h"
#include "platform/logger.h"
#include "platform/number_format.h"

namespace skinprofit {

namespace {

// Unicode White_Space without the line feed.
bool isBlankOtherThanLineFeed(char32_t c) {
    return (c >= 0x09 && c <= 0x0D && c != 0x0A) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

constexpr char32_t malformed = 0xFFFD;
constexpr char32_t endOfInput = 0xFFFFFFFF;

// One character from the byte source; a malformed sequence gives U+FFFD.
char32_t nextCharacter(const std::function<int()>& nextByte) {
    int first = nextByte();
    if (first < 0) return endOfInput;
    if (first < 0x80) return static_cast<char32_t>(first);
    int length;
    char32_t c;
    int low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        c = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        c = first & 0x0F;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        c = first & 0x07;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return malformed;
    }
    for (int i = 1; i < length; ++i) {
        int byte = nextByte();
        if (byte < low || byte > high) return malformed;
        c = (c << 6) | static_cast<char32_t>(byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

}  // namespace

void emit(const Output& output) {
    if (!output.console.empty()) print(output.console);
    for (const LogEntry& event : output.events) logger.write(event);
}

void waitExit() { throw RunEnded{}; }

ExitWaitStop readPastBlanks(const std::function<int()>& nextByte) {
    for (;;) {
        char32_t c = nextCharacter(nextByte);
        if (c == endOfInput) return ExitWaitStop::EndOfInput;
        if (c == U'\n') return ExitWaitStop::LineFeed;
        if (!isBlankOtherThanLineFeed(c)) return ExitWaitStop::OtherCharacter;
    }
}

int performExitWait() {
    restoreConsoleTitle();  // the progress shown there is over
    print("请按任意键退出(此操作会同时关闭程序)\n");
    readPastBlanks(readInputByte);
    discardUnreadInput();
    return 0;
}

PricePick pickItemPrice(std::int64_t n, std::string_view reply) {
    PricePick pick;
    pick.tooManyRequests = reply.find("Too Many Requests") != std::string_view::npos;
    if (pick.tooManyRequests) pick.output.console = "请求过于频繁，触发buff频率限制，请加大时间间隔\n";
    const std::vector<JsonValue> orders = parseJson(reply).get("data.items").elements();
    pick.itemsCount = orders.size();
    const std::int64_t k = std::min<std::int64_t>(n, static_cast<std::int64_t>(orders.size()));
    if (k <= 0) {
        pick.output.events.push_back({LogEntry::Level::Error,
                                      {{"priceIndex", n},
                                       {"itemsCount", static_cast<std::int64_t>(pick.itemsCount)},
                                       {"priceAjax", std::string(reply)}},
                                      "price items error"});
        return pick;
    }
    pick.found = true;
    pick.price = orders[static_cast<std::size_t>(k - 1)].number("price");
    return pick;
}

double getItemPrice(std::int64_t n, const std::string& reply) {
    const PricePick pick = pickItemPrice(n, reply);
    emit(pick.output);
    return pick.price;
}

double Decimal(double x) {
    if (!std::isfinite(x)) return x;
    return readDecimal(fixedDecimal(x, 2));
}

}  // namespace skinprofit
