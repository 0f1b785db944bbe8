// The workbook's shared-string table: every text cell holds the number of its text in this table,
// which holds each distinct text once, numbered in the order of first use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

class XlsxSharedStrings {
public:
    // Receives the part's XML in order; its first failure ends the writing.
    using Sink = std::function<Status(std::string_view)>;

    // The number of `text`, given it at its first use.
    std::uint32_t intern(std::string_view text);
    std::string_view text(std::uint32_t index) const { return *texts_[index]; }
    std::size_t size() const { return texts_.size(); }

    // The table as the part xl/sharedStrings.xml, in chunks; `cells` is the number of text cells
    // that refer to it.
    Status writeXml(std::uint64_t cells, const Sink& out) const;

private:
    // Looks texts up without making a string of each.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> indexes_;
    std::vector<const std::string*> texts_;  // the map's keys by number (a key never moves)
};

}  // namespace skinprofit
