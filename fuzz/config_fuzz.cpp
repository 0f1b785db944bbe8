// Fuzz target for the configuration reader: any file bytes (UTF-8, UTF-16 with its mark, garbage)
// give the settings or a parse error, never a crash or an escaping exception.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)floatFromText(bytes);
    (void)integerFromText(bytes);

    ConfigLoad load = parseConfigText(configTextFromBytes(bytes));
    if (!load) {
        if (load.error().empty()) fail("a parse error without its text");
        return 0;
    }
    for (const auto& [key, node] : *load) {
        for (char c : key) {
            if (c >= 'A' && c <= 'Z') fail("a key not folded to lower case");
        }
        (void)configFloat(node);
        (void)configInteger(node);
    }
    return 0;
}
