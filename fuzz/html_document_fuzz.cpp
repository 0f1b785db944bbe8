// Fuzz target for reading HTML pages: any bytes give a tree that is well-formed XML (it saves and
// loads back to the same texts), its texts are UTF-8, and the queries the account check runs on it
// work without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/html_document.h"
#include "platform/utf8.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

namespace {

void checkTrim(std::string_view text) {
    std::string_view trimmed = trimUnicodeSpace(text);
    if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size())
        fail("trimmed text outside the text");
    if (trimUnicodeSpace(trimmed) != trimmed) fail("trimming twice trims more");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    checkTrim(html);
    std::unique_ptr<pugi::xml_document> document = parseHtml(html);

    std::string text = innerText(*document);
    if (!utf8::isValid(text)) fail("text that is not UTF-8");
    for (const char* xpath : {"//span[@id=\"account_pulldown\"]", "//span[@class=\"persona online\"]",
                              "//div[@id=\"bodyContents_ex\"]/p", "//@href"}) {
        std::string found = firstInnerText(*document, xpath);
        if (!utf8::isValid(found)) fail("query result that is not UTF-8");
        checkTrim(found);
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
