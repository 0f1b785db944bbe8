/*
 * Carries out what a run says and how it ends, and picks an item's price from a sell-order reply.
 * pickItemPrice only gathers its messages in an Output; getItemPrice emits them. waitExit throws,
 * so the stack unwinds before performExitWait prompts and reads input.
 */
#include "util.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/json_reading.h"
#include "platform/text/number_format.h"
#include "platform/text/utf8.h"

namespace skinprofit {

void emit(const Output& output) {
    if (!output.console.empty()) print(output.console);
    for (const LogEntry& event : output.events) logger.write(event);
}

void waitExit() { throw RunEnded{}; }

ExitWaitStop readPastBlanks(const std::function<int()>& nextByte) {
    for (;;) {
        std::optional<char32_t> c = utf8::readCharacter(nextByte);
        if (!c) return ExitWaitStop::EndOfInput;
        // Tested before the white-space check, because a line feed is white space too and would
        // otherwise be skipped.
        if (*c == U'\n') return ExitWaitStop::LineFeed;
        // A malformed sequence reads as U+FFFD, which is no white space.
        if (!utf8::isWhiteSpace(*c)) return ExitWaitStop::OtherCharacter;
    }
}

int performExitWait() {
    restoreConsoleTitle();  // the progress shown there is over
    print("请按任意键退出(此操作会同时关闭程序)\n");
    readPastBlanks(readInputByte);
    // Reading stops at the first deciding character, so the rest of a typed line may still be
    // queued; the next call drops it.
    discardUnreadInput();
    return 0;
}

PricePick pickItemPrice(std::int64_t n, std::string_view reply) {
    PricePick pick;
    pick.tooManyRequests = reply.find("Too Many Requests") != std::string_view::npos;
    if (pick.tooManyRequests) pick.output.console = "请求过于频繁，触发buff频率限制，请加大时间间隔\n";
    const std::vector<JsonValue> orders = parseJson(reply).get("data.items").elements();
    pick.itemsCount = orders.size();
    // Asking for position 5 of 3 orders takes the third, at index 2. The size is cast to signed so
    // that a negative n stays negative and, like an empty list, ends in the error event.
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
    // Prices are yuan to the fen: a longer fraction would reach the report and the price cache.
    pick.price = Decimal(orders[static_cast<std::size_t>(k - 1)].number("price"));
    return pick;
}

double getItemPrice(std::int64_t n, const std::string& reply) {
    const PricePick pick = pickItemPrice(n, reply);
    emit(pick.output);
    return pick.price;
}

double Decimal(double x) {
    if (!std::isfinite(x)) return x;
    // Rounds the value actually stored: 1.005 is held slightly below that, so it is written as
    // "1.00" and reads back as 1.
    return readDecimal(fixedDecimal(x, 2));
}

}  // namespace skinprofit
