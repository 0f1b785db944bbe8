/*
 * Turns a map of totals rows into a value stream and back, and keeps that stream in a file in the
 * working directory. Encoding writes three type definitions and then one value; decoding lets a
 * stream reader push fields into FileSink, which hands the map's entries to RowSink. Both
 * directions address fields by their position in the same two tables, so tables, encoder and sinks
 * must change together. Adding a row reads the whole file, changes the map in memory and writes
 * everything back.
 */
#include "cache_totals.h"

#include <array>
#include <filesystem>

#include "cache_file.h"
#include "platform/files/file_io.h"
#include "platform/files/value_stream_reader.h"
#include "platform/files/value_stream_writer.h"
#include "platform/system/logger.h"

namespace skinprofit {

namespace {

using vstream::FieldKind;

// A field's position here is its index in RowSink's switches and in encodeTotals: SalesIncome is 7
// in all three. An entry put in the middle would shift the later ones and store values in the
// wrong members.
constexpr std::array<vstream::KnownField, 12> kRowFields{{
    {"PricedAndCosted", FieldKind::Int},
    {"Cost", FieldKind::Float},
    {"Proceeds", FieldKind::Float},
    {"Profit", FieldKind::Float},
    {"HeldWithoutPrice", FieldKind::Int},
    {"HeldWithoutCost", FieldKind::Int},
    {"Sales", FieldKind::Int},
    {"SalesIncome", FieldKind::Float},
    {"SalesCost", FieldKind::Float},
    {"SalesProfit", FieldKind::Float},
    {"SalesWithoutCost", FieldKind::Int},
    {"FeePermille", FieldKind::Int},
}};
constexpr vstream::MapShape kRowsShape{true, kRowFields};
constexpr std::array<vstream::KnownField, 2> kFileFields{{
    {"Version", FieldKind::Int},
    {"Rows", FieldKind::Map, &kRowsShape},
}};

// Collects one map entry at a time in row_ and copies it into the caller's map once its key is
// passed to storeEntry. The map is held by reference and must outlive the sink.
class RowSink final : public vstream::MapEntrySink {
public:
    explicit RowSink(TotalsRows& rows) : rows_(rows) {}
    // Without this reset, a field absent from one row would keep the previous row's value instead
    // of 0.
    void beginElement() override { row_ = TotalsRow{}; }
    void setText(std::size_t, std::string_view) override {}
    void setFloat(std::size_t field, double value) override {
        switch (field) {
            case 1: row_.cost = value; break;
            case 2: row_.proceeds = value; break;
            case 3: row_.profit = value; break;
            case 7: row_.salesIncome = value; break;
            case 8: row_.salesCost = value; break;
            // Index 9, the one Float field without a case of its own.
            default: row_.salesProfit = value; break;
        }
    }
    void setInt(std::size_t field, std::int64_t value) override {
        switch (field) {
            case 0: row_.pricedAndCosted = value; break;
            case 4: row_.heldWithoutPrice = value; break;
            case 5: row_.heldWithoutCost = value; break;
            case 6: row_.sales = value; break;
            case 10: row_.salesWithoutCost = value; break;
            // Index 11, the remaining Int field.
            default: row_.feePermille = value; break;
        }
    }
    void storeEntry(std::string_view key) override { rows_.insert_or_assign(std::string(key), row_); }

private:
    TotalsRows& rows_;
    TotalsRow row_;
};

// The field index can be ignored because kFileFields has a single Int and a single Map. A stream
// without Version leaves version at 0, which decodeTotalsFile refuses.
class FileSink final : public vstream::RecordSink {
public:
    explicit FileSink(TotalsRows& rows) : rows_(rows) {}
    void setFloat(std::size_t, double) override {}
    void setText(std::size_t, std::string_view) override {}
    void setInt(std::size_t, std::int64_t value) override { version = value; }
    vstream::MapEntrySink* mapEntries(std::size_t) override { return &rows_; }
    std::int64_t version = 0;

private:
    RowSink rows_;
};

// Builds the definition's entries from the reader's table, so names and kinds cannot drift apart.
// mapId serves Map fields alone; the row table has none, hence the 0 passed for it.
template <std::size_t N>
std::array<vstream::FieldEntry, N> fieldEntries(const std::array<vstream::KnownField, N>& fields,
                                                std::int64_t mapId) {
    std::array<vstream::FieldEntry, N> entries;
    for (std::size_t i = 0; i < N; ++i) {
        switch (fields[i].kind) {
            case FieldKind::Float: entries[i] = {fields[i].name, vstream::kFloat}; break;
            case FieldKind::Text: entries[i] = {fields[i].name, vstream::kText}; break;
            case FieldKind::Int: entries[i] = {fields[i].name, vstream::kInt}; break;
            case FieldKind::Map: entries[i] = {fields[i].name, mapId}; break;
        }
    }
    return entries;
}

// `out` must accept plain messages as well as Result-wrapped ones, as Append's two overloads do.
template <typename Out>
void encodeTotals(const TotalsRows& rows, const Out& out) {
    const std::int64_t rowId = vstream::recordTypeId("TotalsRow");
    const std::int64_t mapId = vstream::mapTypeId(vstream::kText, rowId);
    const std::int64_t fileId = vstream::recordTypeId("TotalsFile");
    vstream::StreamWriter writer;
    out(writer.recordDefinition(fileId, {}, fieldEntries(kFileFields, mapId)));
    out(writer.mapDefinition(mapId, vstream::kText, rowId));
    out(writer.recordDefinition(rowId, {}, fieldEntries(kRowFields, 0)));
    vstream::MessageBuffer value;
    value.reserve(rows.size() * 128 + 32);
    value.putInt(fileId);
    vstream::RecordEncoder file(value);
    file.intField(0, kTotalsFileVersion);
    // With no rows the field is left out; decoding then returns the empty map it started with.
    if (!rows.empty()) {
        file.nestedField(1);
        value.putUint(rows.size());
        for (const auto& [time, row] : rows) {
            value.putText(time);
            vstream::RecordEncoder record(value);
            record.intField(0, row.pricedAndCosted);
            record.floatField(1, row.cost);
            record.floatField(2, row.proceeds);
            record.floatField(3, row.profit);
            record.intField(4, row.heldWithoutPrice);
            record.intField(5, row.heldWithoutCost);
            record.intField(6, row.sales);
            record.floatField(7, row.salesIncome);
            record.floatField(8, row.salesCost);
            record.floatField(9, row.salesProfit);
            record.intField(10, row.salesWithoutCost);
            record.intField(11, row.feePermille);
            record.end();
        }
    }
    file.end();
    out(value.finish());
}

struct Append {
    std::string& bytes;
    void operator()(std::string_view message) const { bytes.append(message); }
    void operator()(const Result<std::string_view>& message) const {
        if (message) bytes.append(*message);
    }
};

}  // namespace

std::string encodeTotalsFile(const TotalsRows& rows) {
    std::string bytes;
    encodeTotals(rows, Append{bytes});
    return bytes;
}

Result<TotalsRows> decodeTotalsFile(std::string_view bytes) {
    TotalsRows rows;
    FileSink sink(rows);
    // The sink fills the local rows directly, so a failed read discards whatever was stored before
    // the error.
    if (Status read = vstream::readRecordStream(bytes, kFileFields, sink); !read) return Error{read.error()};
    if (sink.version != kTotalsFileVersion) {
        return Error{"version " + std::to_string(sink.version) + ", not " +
                     std::to_string(kTotalsFileVersion)};
    }
    return rows;
}

TotalsRows readTotalsCache() {
    CacheFileLoad<TotalsRows> load = readWholeCacheFile(kTotalsFileName, &decodeTotalsFile);
    if (load.state == CacheFileLoad<TotalsRows>::State::Unreadable) {
        logger.warn().str("file", kTotalsFileName).str("fault", load.fault).msg("totals file ignored");
    }
    // The move is needed because returning a member of a local would otherwise copy the whole map.
    return std::move(load.file);
}

void appendTotalsCache(const std::string& localTime, const TotalsRow& row) {
    TotalsRows rows = readTotalsCache();
    rows.insert_or_assign(localTime, row);
    saveCacheFile(kTotalsFileName, [&rows](const MessageOut& out) { encodeTotals(rows, out); });
}

}  // namespace skinprofit
