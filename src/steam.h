// The Steam side: its client, the proxy choice, the cookie import, the account check and the
// purchase history with its float lookup.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/proxy_lookup.h"
#include "platform/text/json_reading.h"
#include "purchase.h"
#include "run_state.h"
#include "util.h"
#include "wallet_currency.h"

namespace skinprofit {

// steamClient (run_state.h) serves Steam Community and the float-lookup service.

// The httpProxy value that asks for the system proxy lookup.
inline constexpr std::int64_t kSystemProxySetting = -1;

// The proxy of steamClient and the line that tells it.
struct SteamProxyChoice {
    std::string url;      // empty: no configured proxy (the client keeps the environment's)
    std::string console;  // the system proxy found, or empty
};
// What `httpProxy` asks for: a positive port is "http://127.0.0.1:<port>"; kSystemProxySetting is
// the system proxy `found` (looked up only for that setting), if any; any other value is none.
SteamProxyChoice chooseSteamProxy(std::int64_t httpProxy, const std::optional<ProxyAddress>& found);
// Looks the system proxy up when httpProxy asks for it, and sets the chosen proxy on steamClient.
void setProxy();
void steamCookies();

// ---- The account check: reads the Web API key page, shows the account and the masked key. ----

// The three texts of the API-key page, each the trimmed inner text of the first match.
struct ApiKeyPage {
    std::string pulldown;  // //span[@id="account_pulldown"]: the nickname
    std::string persona;   // //span[@class="persona online"]: the account name
    std::string keyLine;   // //div[@id="bodyContents_ex"]/p: "Key: <key>"
};
ApiKeyPage readApiKeyPage(std::string_view html);

// The second part when `keyLine` splits at ": " into exactly two parts; else empty.
std::string apiKeyFromLine(std::string_view keyLine);
// All characters but the last four as "*"; four characters or fewer unchanged.
std::string maskKey(std::string_view key);
// `text` with every occurrence of a non-empty `secret` replaced by maskKey(secret).
std::string maskEvery(std::string_view text, std::string_view secret);

// What the check makes of the page: the key and the account line, or the page to log (masked).
struct ApiKeyVerdict {
    bool passed = false;
    std::string apiKey;       // when passed
    std::string accountLine;  // when passed: the console line, line break included
    std::string loggedPage;   // when refused: the "resp" of the failure event, the key masked
};
ApiKeyVerdict judgeApiKeyPage(std::string_view page);

void checkSteamAccount();

// ---- The purchase history and the float lookup. ----

// The history page that starts at `start` (100 records per page).
std::string historyPageURL(std::int64_t start);

HistoryPage readHistoryPage(std::string_view body);

// The members of "purchases" when it is an object; nothing for any other value.
std::vector<Purchase> readPurchases(const JsonValue& reply);

// The console line at the first purchase in another currency (said once per run).
std::string otherCurrencyPurchaseLine(std::string_view currencyId, const SteamCurrency& wallet);

// The record with the purchase's price (in the wallet currency; 0 when paid in another) and time;
// the other fields unchanged.
Asset withPurchase(Asset record, const Purchase& purchase, const SteamCurrency& wallet);
// "steam历史总记录数是%d条 总金额$%.2f\n", the amount as walletAmountText shows it.
std::string historyClosingLine(std::int64_t totalCount, std::int64_t totalCents, const SteamCurrency& wallet);
// How many purchases of the history are in each currency (by currencyid as given).
std::map<std::string, std::int64_t> purchasesByCurrency(const PurchaseHistory& history);

// The run's purchase total and whether it has met a purchase in another currency yet.
struct PurchaseTotals {
    std::int64_t cents = 0;  // in the wallet currency only, held at the 64-bit limits
    bool otherCurrencySeen = false;

    bool operator==(const PurchaseTotals&) const = default;
};

// What one purchase of a history page does, against the record its new asset id names.
struct PurchaseJoin {
    PurchaseTotals totals;          // after this purchase
    Output output;                  // the notice of the run's first purchase in another currency
    std::optional<Asset> record;    // the matched record with the purchase's cost and time; none
                                    // when no record has that id
    bool wantsFloatLookup = false;  // that record's wear is to be asked for its inspect link
};
// `matched` is the table's record under the purchase's new asset id, or nullptr. A page is joined
// purchase by purchase, in page order, each against the table as the ones before it left it.
PurchaseJoin joinPurchase(const Purchase& purchase, const Asset* matched, const PurchaseTotals& before,
                          const SteamCurrency& wallet);

// Whether a record's wear is asked of the float service: it has none but has an inspect link.
bool wantsFloatLookup(const Asset& record);
// The float-lookup request for an inspect link.
std::string floatLookupURL(std::string_view actionLink);
// The wear text of a float-lookup reply: iteminfo.floatvalue as the shortest decimal; nothing when
// the reply is not one whole JSON value or has no such value (missing or null), so that the wear
// stays unknown (and is asked again by a later run) instead of passing for a real 0.
std::optional<std::string> readFloatReply(std::string_view body);
// A float lookup waits for its reply no longer than this (the service asks Valve's servers, and
// when they do not answer, neither does it).
inline constexpr std::chrono::seconds kFloatLookupLimit{15};
// After this many lookups in a row that failed, the run asks the service no more.
inline constexpr std::int64_t kFloatFailuresToStop = 3;
// Whether a float lookup counts toward kFloatFailuresToStop: no reply, or a status of 500 or above.
// An error object about one item (a link the service cannot read) is an answer.
bool floatLookupFailed(const Result<HttpResponse, TransferError>& response);
// The line when the run stops asking the float service.
std::string floatLookupStopLine();
// The wear the record is to hold: its own, else the float service's for its inspect link (empty
// when the service gives none, or when the run has stopped asking it).
std::string getPaintWear(const Asset& asset);

// Joins purchases, in order, to assetTable and adds them to purchaseTotalCents (joinPurchase), with
// the float lookup where a joined record needs one.
void mergePurchases(const std::vector<Purchase>& purchases);

// How the history step ended: the whole history read (and cache_history.db to be written), or a
// read that ended for good after its retries (a refusal, a fault that did not pass), in which case
// the run goes on to save the other caches and export, with the costs it knows (history_read.h).
enum class HistoryOutcome { Complete, Incomplete };
HistoryOutcome steamHistory();

}  // namespace skinprofit
