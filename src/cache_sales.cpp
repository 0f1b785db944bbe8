/*
 * Stores sale orders as a value stream and reads them back. Writing keeps only the orders whose
 * state is final, below a header with the version, the account and the pending time; one template
 * serves both the in-memory form and the saved file. Reading sends the header to SalesSink and the
 * order entries to OrderSink. The tables' field numbers tie the encoders to the sinks, and the
 * save to disk depends on salesReadWhole.
 */
#include "cache_sales.h"

#include <array>
#include <filesystem>

#include "cache_file.h"
#include "platform/files/file_io.h"
#include "platform/files/value_stream_reader.h"
#include "platform/files/value_stream_writer.h"

namespace skinprofit {

namespace {

// The fields as they stand in the file, in field order.
constexpr std::array<vstream::KnownField, 11> kOrderFields{{
    {"State", vstream::FieldKind::Text},
    {"AssetId", vstream::FieldKind::Text},
    {"Price", vstream::FieldKind::Text},
    {"Fee", vstream::FieldKind::Text},
    {"Income", vstream::FieldKind::Text},
    {"CreatedAt", vstream::FieldKind::Int},
    {"TransactTime", vstream::FieldKind::Int},
    {"AssetCount", vstream::FieldKind::Int},
    {"Name", vstream::FieldKind::Text},
    {"MarketHashName", vstream::FieldKind::Text},
    {"PaintWear", vstream::FieldKind::Text},
}};
constexpr vstream::MapShape kOrdersShape{true, kOrderFields};
// The place in the table is the field number: SalesSink and encodeSales() use 0 for Version, 1 for
// SteamId, 2 for PendingSince and 3 for Orders.
constexpr std::array<vstream::KnownField, 4> kSalesFields{{
    {"Version", vstream::FieldKind::Int},
    {"SteamId", vstream::FieldKind::Text},
    {"PendingSince", vstream::FieldKind::Int},
    {"Orders", vstream::FieldKind::Map, &kOrdersShape},
}};

// Maps a text field's number to its member. The numbers jump from 4 to 8 because 5 to 7 are the
// integers that setInt() handles; the default stands for field 10. A new text field needs its own
// case, or its text would land in paintWear.
std::string* textField(SaleOrder& order, std::size_t field) {
    switch (field) {
        case 0: return &order.state;
        case 1: return &order.assetId;
        case 2: return &order.price;
        case 3: return &order.fee;
        case 4: return &order.income;
        case 8: return &order.name;
        case 9: return &order.marketHashName;
        default: return &order.paintWear;
    }
}

class OrderSink final : public vstream::MapEntrySink {
public:
    explicit OrderSink(SaleOrders& orders) : orders_(orders) {}
    // Clears what the last order left, so that fields missing from the stream read as empty or as
    // the defaults of SaleOrder.
    void beginElement() override { order_ = SaleOrder{}; }
    void setFloat(std::size_t, double) override {}
    void setText(std::size_t field, std::string_view text) override {
        textField(order_, field)->assign(text);
    }
    void setInt(std::size_t field, std::int64_t value) override {
        (field == 5 ? order_.createdAt : field == 6 ? order_.transactTime : order_.assetCount) = value;
    }
    // The order id exists only as the map key, not in the record. A repeated id replaces the order
    // stored before.
    void storeEntry(std::string_view key) override {
        orders_.insert_or_assign(orders_.end(), std::string(key), std::move(order_));
    }

private:
    SaleOrders& orders_;
    SaleOrder order_;
};

class SalesSink final : public vstream::RecordSink {
public:
    // orders_ holds a reference into `file`, which must therefore stay in place until reading is
    // done.
    explicit SalesSink(SalesFile& file) : file_(file), orders_(file.orders) {}
    void setFloat(std::size_t, double) override {}
    void setText(std::size_t, std::string_view text) override { file_.steamId.assign(text); }
    void setInt(std::size_t field, std::int64_t value) override {
        (field == 0 ? file_.version : file_.pendingSince) = value;
    }
    // Orders is the only Map field, hence no check of the number.
    vstream::MapEntrySink* mapEntries(std::size_t) override { return &orders_; }

private:
    SalesFile& file_;
    OrderSink orders_;
};

// The numbers and kinds must follow kOrderFields, since the stream's type definition is built from
// that table.
void encodeOrder(vstream::MessageBuffer& message, const SaleOrder& order) {
    vstream::RecordEncoder record(message);
    record.textField(0, order.state);
    record.textField(1, order.assetId);
    record.textField(2, order.price);
    record.textField(3, order.fee);
    record.textField(4, order.income);
    record.intField(5, order.createdAt);
    record.intField(6, order.transactTime);
    record.intField(7, order.assetCount);
    record.textField(8, order.name);
    record.textField(9, order.marketHashName);
    record.textField(10, order.paintWear);
    record.end();
}

// `mapId` is used for Map fields alone, so the call for kOrderFields passes 0.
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

// `out` takes each finished message (a text, or the result of finishing the value). Only the
// final orders of `orders` are written.
template <typename Out>
void encodeSales(std::string_view steamId, std::int64_t pendingSince, const SaleOrders& orders,
                 const Out& out) {
    // Each id is needed by the next step outwards: the map's id is made from the order's, and the
    // header's definition names the map's.
    const std::int64_t orderId = vstream::recordTypeId("SaleOrder");
    const std::int64_t mapId = vstream::mapTypeId(vstream::kText, orderId);
    const std::int64_t salesId = vstream::recordTypeId("SalesRecord");
    vstream::StreamWriter writer;
    out(writer.recordDefinition(salesId, {}, fieldEntries(kSalesFields, mapId)));
    out(writer.mapDefinition(mapId, vstream::kText, orderId));
    out(writer.recordDefinition(orderId, {}, fieldEntries(kOrderFields, 0)));
    // The count is written ahead of the entries, so it takes a pass of its own. With three orders
    // in the states SUCCESS, FAIL and some other, it comes to 2, and the loop below writes two
    // entries.
    std::size_t finals = 0;
    for (const auto& [id, order] : orders) finals += isFinalOrder(order);
    vstream::MessageBuffer value;
    value.reserve(finals * 160 + 64);
    value.putInt(salesId);
    vstream::RecordEncoder record(value);
    record.intField(0, kSalesFileVersion);
    record.textField(1, steamId);
    record.intField(2, pendingSince);
    // With no final order the field is omitted, and a reader keeps the empty map it started with.
    if (finals > 0) {
        record.nestedField(3);
        value.putUint(finals);
        for (const auto& [id, order] : orders) {
            // Must be the same test as in the counting pass; otherwise the announced count and the
            // entries would disagree.
            if (!isFinalOrder(order)) continue;
            value.putText(id);
            encodeOrder(value, order);
        }
    }
    record.end();
    out(value.finish());
}

}  // namespace

// The comparison is exact and case-sensitive. Any other state, the empty text included, counts as
// not final and keeps the order out of the file.
bool isFinalOrder(const SaleOrder& order) { return order.state == "SUCCESS" || order.state == "FAIL"; }

// Not a full round trip: the version written is kSalesFileVersion whatever file.version says, and
// orders that are not final are missing after decoding.
std::string encodeSalesFile(const SalesFile& file) {
    std::string bytes;
    struct Append {
        std::string& bytes;
        void operator()(std::string_view message) const { bytes.append(message); }
        void operator()(const Result<std::string_view>& message) const {
            if (message) bytes.append(*message);
        }
    };
    encodeSales(file.steamId, file.pendingSince, file.orders, Append{bytes});
    return bytes;
}

Result<SalesFile> decodeSalesFile(std::string_view bytes) {
    SalesFile file;
    SalesSink sink(file);
    // On an error the partly filled `file` is dropped, so a caller gets a whole record or none.
    if (Status read = vstream::readRecordStream(bytes, kSalesFields, sink); !read) return Error{read.error()};
    return file;
}

SalesFileLoad readSalesCache() { return readWholeCacheFile(kSalesFileName, &decodeSalesFile); }

void saveSalesCache() {
    // Without this, a list read only in part would replace the orders that an earlier run saved.
    if (!salesReadWhole) return;
    saveCacheFile(kSalesFileName, [](const MessageOut& out) {
        // The account, the pending time and the orders come from the run's shared state, so all
        // three must be settled before the save.
        encodeSales(boundSteamID, salesPendingSince, saleOrders, out);
    });
}

}  // namespace skinprofit
