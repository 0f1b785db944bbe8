#include "cache_asset.h"

#include <array>

#include "cache_file.h"
#include "platform/files/value_stream_writer.h"
#include "run_state.h"

namespace skinprofit {

namespace {

constexpr const char* kFileName = "cache_asset.db";

// The record's fields in file order; the names are those stored in the file.
constexpr std::array<vstream::KnownField, 9> kFields{{
    {"BuffSellPrice", vstream::FieldKind::Float},
    {"SteamBuyPrice", vstream::FieldKind::Float},
    {"Name", vstream::FieldKind::Text},
    {"MarketHashName", vstream::FieldKind::Text},
    {"BuyTime", vstream::FieldKind::Text},
    {"TradeTime", vstream::FieldKind::Text},
    {"BuffLink", vstream::FieldKind::Text},
    {"PaintWear", vstream::FieldKind::Text},
    {"ActionLink", vstream::FieldKind::Text},
}};

// Text fields 2..8 of Asset, in field order.
constexpr std::array<std::string Asset::*, 7> kTextMembers{
    &Asset::Name,     &Asset::MarketHashName, &Asset::BuyTime,    &Asset::TradeTime,
    &Asset::BuffLink, &Asset::PaintWear,      &Asset::ActionLink,
};

class AssetSink final : public vstream::MapEntrySink {
public:
    explicit AssetSink(AssetTable& table) : table_(table) {}
    void beginElement() override { asset_ = Asset{}; }
    void setFloat(std::size_t field, double value) override {
        (field == 0 ? asset_.BuffSellPrice : asset_.SteamBuyPrice) = value;
    }
    void setText(std::size_t field, std::string_view text) override {
        (asset_.*kTextMembers[field - 2]).assign(text);
    }
    // Files are written in key order, so the end is usually the right place to insert.
    void storeEntry(std::string_view key) override {
        table_.insert_or_assign(table_.end(), std::string(key), std::move(asset_));
    }

private:
    AssetTable& table_;
    Asset asset_;
};

void encodeAsset(vstream::MessageBuffer& message, const Asset& asset) {
    vstream::RecordEncoder record(message);
    record.floatField(0, asset.BuffSellPrice);
    record.floatField(1, asset.SteamBuyPrice);
    for (std::size_t i = 0; i < kTextMembers.size(); ++i) {
        record.textField(static_cast<int>(i) + 2, asset.*kTextMembers[i]);
    }
    record.end();
}

}  // namespace

void readAssetCache() {
    AssetSink sink(assetTable);
    loadCacheFile(kFileName, vstream::MapShape{true, kFields}, sink);
}

AssetTable readAssetCacheTable() {
    AssetTable table;
    AssetSink sink(table);
    loadCacheFile(kFileName, vstream::MapShape{true, kFields}, sink);
    return table;
}

void saveAssetCache() {
    saveCacheFile(kFileName, [](const MessageOut& out) {
        // The record takes its id before the map that holds it.
        std::int64_t recordId = vstream::recordTypeId("Asset");
        std::int64_t mapId = vstream::mapTypeId(vstream::kText, recordId);
        std::array<vstream::FieldEntry, kFields.size()> entries;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            entries[i] = {kFields[i].name,
                          kFields[i].kind == vstream::FieldKind::Float ? vstream::kFloat : vstream::kText};
        }
        vstream::StreamWriter writer;
        out(writer.mapDefinition(mapId, vstream::kText, recordId));
        out(writer.recordDefinition(recordId, {}, entries));
        // A generous guess instead of a sizing pass over the table: untouched reserved pages cost
        // nothing, and the buffer still grows if records are larger.
        vstream::MessageBuffer value;
        value.reserve(assetTable.size() * 512 + 64);
        vstream::StreamWriter::beginValue(value, mapId);
        value.putUint(assetTable.size());
        for (const auto& [id, asset] : assetTable) {
            value.putText(id);
            encodeAsset(value, asset);
        }
        out(value.finish());
    });
}

}  // namespace skinprofit
