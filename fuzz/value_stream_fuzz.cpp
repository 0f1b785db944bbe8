// Fuzz target for the cache-file reader: any bytes must give entries or an error, never a
// crash. A stream that reads completely is written again and must read back to the same table.
// The same bytes go to the history file's reader (a record value holding a map of records), whose
// readings must likewise write and read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cache_history.h"
#include "cache_sales.h"
#include "platform/files/value_stream_reader.h"
#include "platform/files/value_stream_writer.h"

using namespace skinprofit::vstream;

namespace {

constexpr KnownField kFields[] = {
    {"BuffSellPrice", FieldKind::Float}, {"SteamBuyPrice", FieldKind::Float}, {"Name", FieldKind::Text},
    {"MarketHashName", FieldKind::Text}, {"BuyTime", FieldKind::Text},        {"TradeTime", FieldKind::Text},
    {"BuffLink", FieldKind::Text},       {"PaintWear", FieldKind::Text},      {"ActionLink", FieldKind::Text},
};

struct Record {
    double numbers[2] = {0, 0};
    std::string texts[9];
    bool operator==(const Record& other) const {
        for (int i = 0; i < 2; ++i) {
            // Compare bit patterns so NaN payloads count too.
            if (__builtin_memcmp(&numbers[i], &other.numbers[i], sizeof(double)) != 0 &&
                !(numbers[i] == 0 && other.numbers[i] == 0)) {
                return false;
            }
        }
        for (int i = 2; i < 9; ++i) {
            if (texts[i] != other.texts[i]) return false;
        }
        return true;
    }
};

struct TableSink : MapEntrySink {
    std::map<std::string, Record> table;
    Record current;
    void beginElement() override { current = Record{}; }
    void setFloat(std::size_t field, double value) override { current.numbers[field] = value; }
    void setText(std::size_t field, std::string_view text) override { current.texts[field].assign(text); }
    void storeEntry(std::string_view key) override { table[std::string(key)] = current; }
};

std::string encode(const std::map<std::string, Record>& table, bool records) {
    resetTypeIds();
    StreamWriter writer;
    std::string out;
    std::int64_t element = records ? recordTypeId("Asset") : kText;
    std::int64_t map = mapTypeId(kText, element);
    out += writer.mapDefinition(map, kText, element);
    if (records) {
        std::vector<FieldEntry> entries;
        for (const KnownField& f : kFields)
            entries.push_back({f.name, f.kind == FieldKind::Float ? kFloat : kText});
        out += writer.recordDefinition(element, {}, entries);
    }
    MessageBuffer value;
    StreamWriter::beginValue(value, map);
    value.putUint(table.size());
    for (const auto& [key, record] : table) {
        value.putText(key);
        if (records) {
            RecordEncoder encoder(value);
            encoder.floatField(0, record.numbers[0]);
            encoder.floatField(1, record.numbers[1]);
            for (int i = 2; i < 9; ++i) encoder.textField(i, record.texts[i]);
            encoder.end();
        } else {
            value.putText(record.texts[0]);
        }
    }
    out += value.finish().valueOr({});
    return out;
}

void check(std::string_view stream, bool records) {
    MapShape shape{records, kFields};
    TableSink first;
    if (!readMapStream(stream, shape, first)) return;
    std::string again = encode(first.table, records);
    TableSink second;
    if (!readMapStream(again, shape, second)) std::abort();  // what we wrote must read back
    if (second.table != first.table) std::abort();
}

void checkHistory(std::string_view stream) {
    skinprofit::Result<skinprofit::HistoryFile> first = skinprofit::decodeHistoryFile(stream);
    if (!first) return;
    resetTypeIds();
    // The version is always written as this program's: compare the rest.
    skinprofit::Result<skinprofit::HistoryFile> second =
        skinprofit::decodeHistoryFile(skinprofit::encodeHistoryFile(first->steamId, first->history));
    if (!second) std::abort();
    if (second->steamId != first->steamId || second->history != first->history) std::abort();
}

// The sales file likewise: what reads must write and read back alike.
void checkSales(std::string_view stream) {
    skinprofit::Result<skinprofit::SalesFile> first = skinprofit::decodeSalesFile(stream);
    if (!first) return;
    resetTypeIds();
    skinprofit::Result<skinprofit::SalesFile> second =
        skinprofit::decodeSalesFile(skinprofit::encodeSalesFile(*first));
    if (!second) std::abort();
    skinprofit::SalesFile expected = *first;
    expected.version = second->version;  // written as this program's
    // Only final orders are written: one under way is read again from BUFF.
    std::erase_if(expected.orders, [](const auto& entry) { return !skinprofit::isFinalOrder(entry.second); });
    if (!(*second == expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    check(stream, true);
    check(stream, false);
    checkHistory(stream);
    checkSales(stream);
    return 0;
}
