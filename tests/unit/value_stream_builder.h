// Hand-built value streams for tests: each helper returns the bytes of one encoding, so a test can
// state a stream piece by piece, including malformed ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skinprofit::testing {

// Pairs hex digits into bytes. Every other character is skipped, so "FE 01" and "FE01" both give
// two bytes, and a last digit without a partner is dropped.
inline std::string hexBytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

// Values below 128 are their own byte. Larger ones get a count byte of 256 minus the number of
// bytes, then those bytes, highest first and without leading zeros: 1000 becomes FE 03 E8.
inline std::string u(std::uint64_t v) {
    if (v < 128) return std::string(1, static_cast<char>(v));
    std::string bytes;
    for (std::uint64_t rest = v; rest != 0; rest >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
    return std::string(1, static_cast<char>(256 - bytes.size())) + bytes;
}
// Moves the sign to the lowest bit so that small negative numbers stay short: 65 becomes 130 and
// -65 becomes 129. The shift is done on unsigned bits, so the minimum value works too.
inline std::string i(std::int64_t v) {
    auto bits = static_cast<std::uint64_t>(v);
    return u(v < 0 ? (~bits << 1) | 1 : bits << 1);
}
inline std::string f(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u(__builtin_bswap64(bits));
}
inline std::string t(std::string_view s) { return u(s.size()) + std::string(s); }
inline std::string msg(const std::string& body) { return u(body.size()) + body; }

// Fields are introduced by their step from the previous one, and a zero ends the struct. Without a
// name the id is reached by one step of 2, otherwise name and id take a step of 1 each.
inline std::string common(std::int64_t id, std::string_view name = {}) {
    return name.empty() ? u(2) + i(id) + u(0) : u(1) + t(name) + u(1) + i(id) + u(0);
}
// A negated id marks the message as a definition, where mapValue writes it positive. The last two
// zeros close the inner and the outer struct.
inline std::string mapDef(std::int64_t id, std::int64_t key, std::int64_t elem) {
    return msg(i(-id) + u(4) + u(1) + common(id) + u(1) + i(key) + u(1) + i(elem) + u(0) + u(0));
}
inline std::string listDef(std::int64_t id, std::int64_t elem) {
    return msg(i(-id) + u(2) + u(1) + common(id) + u(1) + i(elem) + u(0) + u(0));
}
inline std::string arrayDef(std::int64_t id, std::int64_t elem, std::int64_t length) {
    return msg(i(-id) + u(1) + u(1) + common(id) + u(1) + i(elem) + u(1) + i(length) + u(0) + u(0));
}
inline std::string ownDef(std::int64_t id, std::string_view name) {
    return msg(i(-id) + u(5) + u(1) + common(id, name) + u(0) + u(0));
}
using Fields = std::vector<std::pair<std::string, std::int64_t>>;
// Each field is a small struct with its own closing zero; an empty field name is left out by
// stepping 2 straight to the type.
inline std::string recordDef(std::int64_t id, const Fields& fields, std::string_view name = {}) {
    std::string body = i(-id) + u(3) + u(1) + common(id, name) + u(1) + u(fields.size());
    for (const auto& [fieldName, type] : fields) {
        body += fieldName.empty() ? u(2) + i(type) + u(0) : u(1) + t(fieldName) + u(1) + i(type) + u(0);
    }
    return msg(body + u(0) + u(0));
}
// The record's fields as the program writes them.
inline Fields assetFields() {
    return {{"BuffSellPrice", 4},  {"SteamBuyPrice", 4}, {"Name", 6},
            {"MarketHashName", 6}, {"BuyTime", 6},       {"TradeTime", 6},
            {"BuffLink", 6},       {"PaintWear", 6},     {"ActionLink", 6}};
}
// A value message of a map type: id, single-value step, count, then the entries as given.
inline std::string mapValue(std::int64_t id, std::size_t count, const std::string& entries) {
    // The count is written as given and not compared with the entries, so a test can make the two
    // disagree.
    return msg(i(id) + u(0) + u(count) + entries);
}

}  // namespace skinprofit::testing
