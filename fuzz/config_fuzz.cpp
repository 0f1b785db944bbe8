// Fuzz target for the configuration reader: any file bytes (UTF-8, UTF-16 with its mark, garbage)
// give the settings or a parse error, never a crash or an escaping exception; a mistake hint is one
// line of UTF-8 that names its line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"
#include "config_hint.h"
#include "platform/text/utf8.h"
#include "platform/text/yaml_scalar.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)floatFromText(bytes);
    (void)integerFromText(bytes);

    const std::string text = configTextFromBytes(bytes);
    ConfigLoad load = parseConfigText(text);
    // The hint goes to the console and the log: one line of well-formed UTF-8 text.
    if (std::optional<std::string> hint = configMistakeHint(text)) {
        if (!hint->starts_with("\n提示：第")) fail("a hint that does not name its line");
        if (!utf8::isValid(*hint)) fail("a hint that is not UTF-8");
        if (hint->find('\n', 1) != std::string::npos || hint->find('\r') != std::string::npos)
            fail("a hint of more than one line");
    }
    // The same for the hint after a value check, whatever the value's text.
    if (std::optional<std::string> hint = configNumberHint(text, 1)) {
        if (!hint->starts_with("\n提示：第1行的“")) fail("a number hint that does not name its line");
        if (!utf8::isValid(*hint)) fail("a number hint that is not UTF-8");
        if (hint->find('\n', 1) != std::string::npos || hint->find('\r') != std::string::npos)
            fail("a number hint of more than one line");
    }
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
