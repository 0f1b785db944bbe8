// Fuzz target for reading HTML pages: any bytes give a tree that pugixml saves and loads back to the
// same texts, and the queries the account check runs on it work without a crash and give readings
// that are printable UTF-8 (no control character), trimmed of white space.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/text/html_document.h"
#include "platform/text/utf8.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

namespace {

void checkTrim(std::string_view text) {
    std::string_view trimmed = utf8::trimWhiteSpace(text);
    if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size())
        fail("trimmed text outside the text");
    if (utf8::trimWhiteSpace(trimmed) != trimmed) fail("trimming twice trims more");
}

// Printable: well-formed UTF-8 without C0, U+007F or C1 control characters.
void checkPrintable(std::string_view text) {
    if (!utf8::isValid(text)) fail("reading that is not UTF-8");
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) fail("reading with a control character");
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            fail("reading with a C1 control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    checkTrim(html);
    checkPrintable(printableText(html));
    std::unique_ptr<pugi::xml_document> document = parseHtml(html);

    std::string text = innerText(*document);
    for (const char* xpath : {"//span[@id=\"account_pulldown\"]", "//span[@class=\"persona online\"]",
                              "//div[@id=\"bodyContents_ex\"]/p", "//@href", "/"}) {
        std::string found = firstInnerText(*document, xpath);
        checkPrintable(found);
        checkTrim(found);
        if (utf8::trimWhiteSpace(found) != found) fail("reading with white space at an end");
    }

    // Well-formed: what is saved loads again, with the same texts.
    std::ostringstream saved;
    document->save(saved, "", pugi::format_raw | pugi::format_no_declaration);
    pugi::xml_document again;
    pugi::xml_parse_result loaded = again.load_string(
        saved.str().c_str(), pugi::parse_minimal | pugi::parse_escapes | pugi::parse_ws_pcdata);
    if (!loaded) fail("saved tree does not load as XML");
    if (innerText(again) != text) fail("saved tree loads with other texts");
    return 0;
}
