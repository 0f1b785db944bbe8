/*
 * Collects the texts of cells under running numbers and writes them out as one table. intern()
 * fills a map for lookup and a list in number order; writeXml() walks that list, so an entry's
 * place in the XML is the number handed out earlier.
 */
#include "platform/files/xlsx_shared_strings.h"

#include "platform/files/xlsx_text.h"

namespace skinprofit {

namespace {

// XML readers may strip white space at the ends of a text unless the element asks to keep it.
bool needsSpacePreserve(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

}  // namespace

std::uint32_t XlsxSharedStrings::intern(std::string_view text) {
    // A known text returns here, before a string is built for it.
    if (auto found = indexes_.find(text); found != indexes_.end()) return found->second;
    auto index = static_cast<std::uint32_t>(texts_.size());
    auto added = indexes_.emplace(std::string(text), index).first;
    texts_.push_back(&added->first);
    return index;
}

Status XlsxSharedStrings::writeXml(std::uint64_t cells, const Sink& out) const {
    std::string chunk;
    // The extra room lets a chunk run past its limit by one text, up to 64 KiB, without growing.
    chunk.reserve(kXlsxChunkBytes + 64 * 1024);
    chunk += kXlsxXmlDeclaration;
    chunk += "<sst xmlns=\"";
    chunk += kXlsxMainNamespace;
    chunk += "\" count=\"";
    appendUnsigned(chunk, cells);
    chunk += "\" uniqueCount=\"";
    appendUnsigned(chunk, size());
    chunk += "\">";
    for (std::uint32_t index = 0; index < size(); ++index) {
        std::string_view text = this->text(index);
        if (text.empty()) {
            chunk += "<si><t/></si>";
        } else {
            chunk += needsSpacePreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
            appendXlsxText(chunk, text);
            chunk += "</t></si>";
        }
        if (chunk.size() >= kXlsxChunkBytes) {
            if (Status sent = out(chunk); !sent) return sent;
            chunk.clear();
        }
    }
    chunk += "</sst>";
    return out(chunk);
}

}  // namespace skinprofit
