/*
 * Turns the purchase history into a value stream and back. Writing sends three type definitions
 * and then one record, whose last field is a map of purchases; the same template feeds a string or
 * a file on disk. Reading runs the stream through HistorySink, which takes the outer fields and
 * passes the map entries to PurchaseSink. Both directions rely on the field numbers set by the two
 * tables, so a change to a table must be matched in the sinks and encoders.
 */
#include "cache_history.h"

#include <array>
#include <filesystem>

#include "cache_file.h"
#include "platform/files/file_io.h"
#include "platform/files/value_stream_reader.h"
#include "platform/files/value_stream_writer.h"

namespace skinprofit {

namespace {

// The fields as they stand in the file, in field order.
constexpr std::array<vstream::KnownField, 6> kPurchaseFields{{
    {"NewId", vstream::FieldKind::Text},
    {"PaidAmount", vstream::FieldKind::Int},
    {"PaidFee", vstream::FieldKind::Int},
    {"TimeSold", vstream::FieldKind::Int},
    {"CurrencyId", vstream::FieldKind::Text},
    {"Position", vstream::FieldKind::Int},
}};
constexpr vstream::MapShape kPurchasesShape{true, kPurchaseFields};
// A field's place in this table is the number the sink gets and the encoder writes: Version is 0,
// SteamId 1, TotalCount 2 and Purchases 3.
constexpr std::array<vstream::KnownField, 4> kHistoryFields{{
    {"Version", vstream::FieldKind::Int},
    {"SteamId", vstream::FieldKind::Text},
    {"TotalCount", vstream::FieldKind::Int},
    {"Purchases", vstream::FieldKind::Map, &kPurchasesShape},
}};

class PurchaseSink final : public vstream::MapEntrySink {
public:
    explicit PurchaseSink(std::map<std::string, KeptPurchase>& purchases) : purchases_(purchases) {}
    // A blank record for each entry, so that a field absent from the stream cannot keep the value
    // of the purchase before.
    void beginElement() override { kept_ = KeptPurchase{}; }
    void setFloat(std::size_t, double) override {}
    // Text arrives for fields 0 and 4 alone, the two Text entries of kPurchaseFields.
    void setText(std::size_t field, std::string_view text) override {
        (field == 0 ? kept_.purchase.newId : kept_.purchase.currencyId).assign(text);
    }
    void setInt(std::size_t field, std::int64_t value) override {
        switch (field) {
            case 1: kept_.purchase.paidAmount = value; break;
            case 2: kept_.purchase.paidFee = value; break;
            case 3: kept_.purchase.timeSold = value; break;
            // Field 5, the one Int field left.
            default: kept_.position = value; break;
        }
    }
    void storeEntry(std::string_view key) override {
        // The key is no field of the stored record; it is restored from the map key, and
        // encodePurchase() therefore leaves it out.
        kept_.purchase.key = std::string(key);
        // The end is just a hint: keys out of order still land in their place, and a repeated key
        // replaces the earlier purchase.
        purchases_.insert_or_assign(purchases_.end(), std::string(key), std::move(kept_));
    }

private:
    std::map<std::string, KeptPurchase>& purchases_;
    KeptPurchase kept_;
};

class HistorySink final : public vstream::RecordSink {
public:
    // purchases_ refers to the map inside `file`, so the HistoryFile must outlive the sink and
    // stay where it is while the stream is read.
    explicit HistorySink(HistoryFile& file) : file_(file), purchases_(file.history.purchases) {}
    void setFloat(std::size_t, double) override {}
    void setText(std::size_t, std::string_view text) override { file_.steamId.assign(text); }
    void setInt(std::size_t field, std::int64_t value) override {
        (field == 0 ? file_.version : file_.history.totalCount) = value;
    }
    // Purchases is the one Map field, so the field number need not be looked at.
    vstream::MapEntrySink* mapEntries(std::size_t) override { return &purchases_; }

private:
    HistoryFile& file_;
    PurchaseSink purchases_;
};

void encodePurchase(vstream::MessageBuffer& message, const KeptPurchase& kept) {
    vstream::RecordEncoder record(message);
    record.textField(0, kept.purchase.newId);
    record.intField(1, kept.purchase.paidAmount);
    record.intField(2, kept.purchase.paidFee);
    record.intField(3, kept.purchase.timeSold);
    record.textField(4, kept.purchase.currencyId);
    record.intField(5, kept.position);
    record.end();
}

// Translates a table of known fields into the entries of a type definition. Map fields take
// `mapId`; a table without one, such as kPurchaseFields, can pass 0 because it is not used.
template <std::size_t N>
std::array<vstream::FieldEntry, N> fieldEntries(const std::array<vstream::KnownField, N>& fields,
                                                std::int64_t mapId) {
    std::array<vstream::FieldEntry, N> entries;
    for (std::size_t i = 0; i < N; ++i) {
        switch (fields[i].kind) {
            case vstream::FieldKind::Float: entries[i] = {fields[i].name, vstream::kFloat}; break;
            case vstream::FieldKind::Text: entries[i] = {fields[i].name, vstream::kText}; break;
            case vstream::FieldKind::Int: entries[i] = {fields[i].name, vstream::kInt}; break;
            case vstream::FieldKind::Map: entries[i] = {fields[i].name, mapId}; break;
        }
    }
    return entries;
}

// `out` takes each finished message (a text, or the result of finishing the value).
template <typename Out>
void encodeHistory(std::string_view steamId, const PurchaseHistory& history, const Out& out) {
    // Inner types take their ids first, as a map's key and element do.
    const std::int64_t purchaseId = vstream::recordTypeId("KeptPurchase");
    const std::int64_t mapId = vstream::mapTypeId(vstream::kText, purchaseId);
    const std::int64_t historyId = vstream::recordTypeId("PurchaseHistory");
    vstream::StreamWriter writer;
    // The definitions go out from the outermost type inwards, the reverse of the order in which
    // the ids were taken, and all before the value that uses them.
    out(writer.recordDefinition(historyId, {}, fieldEntries(kHistoryFields, mapId)));
    out(writer.mapDefinition(mapId, vstream::kText, purchaseId));
    out(writer.recordDefinition(purchaseId, {}, fieldEntries(kPurchaseFields, 0)));
    vstream::MessageBuffer value;
    // An estimate to limit regrowth, not a bound: 100 purchases reserve 9664 bytes.
    value.reserve(history.purchases.size() * 96 + 64);
    value.putInt(historyId);  // a record value: its fields follow the id at once
    vstream::RecordEncoder record(value);
    record.intField(0, kHistoryFileVersion);
    record.textField(1, steamId);
    record.intField(2, history.totalCount);
    // An empty map is left out. Reading gives the same result, since a new HistoryFile starts with
    // no purchases.
    if (!history.purchases.empty()) {
        record.nestedField(3);
        // The count stands before the entries and must match the number of key and record pairs
        // that follow.
        value.putUint(history.purchases.size());
        for (const auto& [key, kept] : history.purchases) {
            value.putText(key);
            encodePurchase(value, kept);
        }
    }
    record.end();
    out(value.finish());
}

}  // namespace

std::string encodeHistoryFile(std::string_view steamId, const PurchaseHistory& history) {
    std::string bytes;
    // Offers the same two calls as MessageOut, so encodeHistory() can write to memory as well as
    // to a file.
    struct Append {
        std::string& bytes;
        void operator()(std::string_view message) const { bytes.append(message); }
        void operator()(const Result<std::string_view>& message) const {
            if (message) bytes.append(*message);
        }
    };
    encodeHistory(steamId, history, Append{bytes});
    return bytes;
}

Result<HistoryFile> decodeHistoryFile(std::string_view bytes) {
    HistoryFile file;
    HistorySink sink(file);
    // Version and account are handed back as read; neither is compared with the current ones here.
    if (Status read = vstream::readRecordStream(bytes, kHistoryFields, sink); !read)
        return Error{read.error()};
    return file;
}

HistoryFileLoad readHistoryCache() { return readWholeCacheFile(kHistoryFileName, &decodeHistoryFile); }

void saveHistoryCache() {
    // boundSteamID goes into the file as the owner of the history, so the account check must have
    // set it before this save.
    saveCacheFile(kHistoryFileName,
                  [](const MessageOut& out) { encodeHistory(boundSteamID, purchaseHistory, out); });
}

}  // namespace skinprofit
