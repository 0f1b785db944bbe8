/*
 * Keeps goods-page texts in cache.db as a map from URL to text. A load fills pageCache through a
 * sink and opens it; each gained page is counted, and at every fiftieth the whole map is written
 * again. A run ends with saveCache(), or with keepPageCache() when it stops early. Both clear
 * pageCacheOpen, so whichever comes second in keepPageCache() does nothing.
 */
#include "cache.h"

#include "cache_file.h"
#include "platform/files/value_stream_writer.h"
#include "platform/system/console.h"
#include "run_state.h"

namespace skinprofit {

namespace {

constexpr const char* kFileName = "cache.db";

class PageSink final : public vstream::MapEntrySink {
public:
    // storeEntry() moves the text out, so the next element starts from a known empty one.
    void beginElement() override { text_.clear(); }
    void setFloat(std::size_t, double) override {}
    void setText(std::size_t, std::string_view text) override { text_.assign(text); }
    // Files are written in key order, so the end is usually the right place to insert.
    void storeEntry(std::string_view key) override {
        pageCache.insert_or_assign(pageCache.end(), std::string(key), std::move(text_));
    }

private:
    std::string text_;
};

void writePageCache() {
    // Reset whatever the outcome: after a failed save the next periodic attempt comes another
    // kPagesPerSave pages later.
    pagesUnsaved = 0;
    saveCacheFile(kFileName, [](const MessageOut& out) {
        std::int64_t mapId = vstream::mapTypeId(vstream::kText, vstream::kText);
        vstream::StreamWriter writer;
        out(writer.mapDefinition(mapId, vstream::kText, vstream::kText));
        std::size_t size = 0;
        for (const auto& [url, text] : pageCache) size += url.size() + text.size() + 18;
        vstream::MessageBuffer value;
        value.reserve(size + 32);
        vstream::StreamWriter::beginValue(value, mapId);
        value.putUint(pageCache.size());
        for (const auto& [url, text] : pageCache) {
            value.putText(url);
            value.putText(text);
        }
        out(value.finish());
    });
}

}  // namespace

void readCache() {
    PageSink sink;
    loadCacheFile(kFileName, vstream::MapShape{}, sink);
    pageCacheOpen = true;
}

void saveCache() {
    writePageCache();
    pageCacheOpen = false;
}

void pageGained() {
    ++pagesGained;
    if (++pagesUnsaved >= kPagesPerSave) writePageCache();
}

void keepPageCache() {
    // Before readCache() has run, pageCache lacks the file's entries, and writing it would replace
    // them.
    if (!pageCacheOpen || pagesGained == 0) return;
    writePageCache();
    pageCacheOpen = false;
    // The message before may end without a line break (the exit prompt would follow it there).
    if (!atLineStart()) print("\n");
    print(keptPagesLine(static_cast<std::int64_t>(pageCache.size()), pagesGained));
}

std::string keptPagesLine(std::int64_t kept, std::int64_t gained) {
    return "已保存cache.db：下次运行可直接使用" + std::to_string(kept) +
           "个商品页面的磨损度区间记录(本次新增" + std::to_string(gained) + "个)\n";
}

}  // namespace skinprofit
