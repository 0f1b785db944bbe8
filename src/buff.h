// The BUFF side: its client and header set, the cookie import, the account check and the
// inventory scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/text/json_reading.h"
#include "run_state.h"

namespace skinprofit {

// buffClient (run_state.h) serves every BUFF request. buffHeaders holds the ten headers that make
// our requests look like the BUFF page's own script requests; empty until buffCookies() builds it.
// Names are stored in lower case.

// Replaces buffHeaders by its ten entries.
void buildBuffHeaders();

void buffCookies();

// The account that a user-info reply names; nothing when data.id reads as empty text (not logged
// in, an error reply, no reply at all).
struct BuffAccount {
    std::string nickname;  // string members: a number reads as empty text
    std::string mobile;
    std::string steamID;

    bool operator==(const BuffAccount&) const = default;
};
std::optional<BuffAccount> readBuffAccount(std::string_view reply);

// Asks BUFF who is logged in: prints the account line and sets buffNickname and boundSteamID, or
// prints the reply and ends the run.
void checkBuffAccount();

inline constexpr std::int64_t inventoryPageSize = 100;

// One inventory page as the scan reads it.
struct InventoryPage {
    bool readable = false;           // one whole JSON value whose data is an object: BUFF's success reply
    std::vector<JsonValue> entries;  // data.items, in reply order
    std::int64_t totalCount = 0;     // data.total_count
};
InventoryPage readInventoryPage(std::string_view reply);

// The URL of inventory page `page` (from 1), with `now` (Unix seconds) as its "_" parameter.
std::string inventoryPageURL(std::string_view origin, std::int64_t page, long long now);

// Whether the page after `page` is to be fetched: more entries than the pages so far hold, and
// this page gave some (a bogus total would otherwise send many unpaced requests).
bool hasNextInventoryPage(std::int64_t page, const InventoryPage& current);

// The tradable time as a date-time text, empty when the number reads as no time (0, negative,
// a length that names no form).
std::string tradeTimeText(std::int64_t tradableTime);

// The fresh record of an inventory entry.
Asset inventoryRecord(const JsonValue& entry, std::string_view origin);

// Pages through the BUFF inventory: stores every entry as a fresh record and prices it before the
// next. Ends the run when a page cannot be fetched or is not an inventory reply.
void buffInventory();

}  // namespace skinprofit
