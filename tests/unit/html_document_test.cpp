#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/net/query_escape.h"
#include "platform/text/html_document.h"

namespace skinprofit {
namespace {

std::string firstText(const std::string& html, const char* xpath) {
    return firstInnerText(*parseHtml(html), xpath);
}

TEST(HtmlDocument, InnerTextOfTheFirstMatchInDocumentOrder) {
    struct Case {
        const char* html;
        const char* xpath;
        const char* text;
    } cases[] = {
        // Nested markup joined without separators; comments skipped; script and style counted.
        {"<span id=a>x<b>y<i>z</i></b><!-- no -->w</span>", "//span[@id='a']", "xyzw"},
        {"<div id=a><script>var k=1;</script><style>p{}</style>t</div>", "//div[@id='a']", "var k=1;p{}t"},
        // Character references decoded, Unicode white space (no-break and ideographic space) trimmed.
        {"<p>&nbsp;\u3000 A&amp;B&#x3A; \n</p>", "//p", "A&B:"},
        {"<p>\xC2\xA0</p>", "//p", ""},
        // Nothing selected.
        {"<p>x</p>", "//span", ""},
        // The first in document order, also where the expression finds the later one first.
        {"<b>1</b><a>2</a>", "//a | //b", "1"},
        {"<div id=x><p>1</p></div><div id=x><p>2</p></div>", "//div[@id='x']/p", "1"},
        // HTML5 tree rules: a p closes at the next block, an unclosed span still holds its text.
        {"<div id=k><p>a<div>b</div></div>", "//div[@id='k']/p", "a"},
        {"<span class=x>open", "//span[@class='x']", "open"},
        // An attribute node gives its value.
        {"<a href=' /x '>t</a>", "//a/@href", "/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(firstText(c.html, c.xpath), c.text) << c.html;
}

TEST(HtmlDocument, TreeHasXmlNamesWhateverThePageHolds) {
    const std::string html =
        "<div @click=go a\"b=1 1bad=2 id=ok data-x=3><my:tag>t</my:tag><x\xE2\x82\xAC>u</x\xE2\x82\xAC>"
        "<p>ctl\x01"
        "char</p><!-- a -- b --></div>";
    auto document = parseHtml(html);
    pugi::xml_node div = document->select_node("//div").node();
    ASSERT_TRUE(div);
    std::string names;
    for (pugi::xml_attribute a : div.attributes()) names += std::string(a.name()) + ";";
    EXPECT_EQ(names, "id;data-x;");
    EXPECT_EQ(firstInnerText(*document, "//div"),
              "tu"
              "ctl\xEF\xBF\xBD"
              "char");

    std::ostringstream written;
    document->save(written, "", pugi::format_raw);
    pugi::xml_document reread;
    pugi::xml_parse_result result = reread.load_string(written.str().c_str());
    EXPECT_TRUE(result) << result.description() << "\n" << written.str();
}

TEST(HtmlDocument, DeepNestingAndArbitraryBytesDoNotCrash) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<div>";
    deep += "<span class=x>end</span>";
    EXPECT_EQ(firstText(deep, "//span[@class='x']"), "end");
    EXPECT_EQ(firstInnerText(*parseHtml(deep), "/html/body"), "end");

    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 131) % 256));
    EXPECT_NO_THROW(firstText(bytes, "//p"));
    EXPECT_EQ(firstText("", "//p"), "");
}

// Nesting stops at 512 levels, as in browsers: an element that would open deeper closes the one at
// the deepest level first and takes its place beside it. Everything else reads as usual: the texts
// are all there, in order, and what stands above the bound keeps its structure.
TEST(HtmlDocument, NestingStopsAtTheBoundAndThePageReadsOn) {
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<div class=d>" + std::to_string(i % 10);
    std::string page =
        "<div id=wrap><span class=\"persona online\">alice</span>" + deep + "<b id=deepest>!</b>";
    for (int i = 0; i < 2000; ++i) page += "</div>";
    page += "<div id=bodyContents_ex><p>Key: ABCD</p></div></div>";
    auto document = parseHtml(page);

    auto number = [&](const char* xpath) { return pugi::xpath_query(xpath).evaluate_number(*document); };
    EXPECT_EQ(number("count(//div[@class='d'])"), 2000);
    EXPECT_EQ(number("count(//b[@id='deepest']/ancestor::*)"), 511);  // html, body, 509 div
    EXPECT_EQ(number("count(//*[count(ancestor::*) > 511])"), 0);
    EXPECT_EQ(number("count(//div[@class='d'][count(ancestor::*) = 511])"), 2000 - 508);
    std::string digits;
    for (int i = 0; i < 2000; ++i) digits += std::to_string(i % 10);
    EXPECT_EQ(firstInnerText(*document, "//div[@class='d']"), digits + "!");
    EXPECT_EQ(firstInnerText(*document, "//span[@class=\"persona online\"]"), "alice");
    EXPECT_EQ(firstInnerText(*document, "//div[@id=\"bodyContents_ex\"]/p"), "Key: ABCD");
}

// Found by fuzzing (with gumbo 0.10.1): the HTML parser turned a numeric character reference far
// beyond any code point (with "&amp;" and non-ASCII text before it) into a lone byte that is not
// UTF-8. The tree keeps what the parser gives; the reading puts U+FFFD in place of such a byte (and
// of every control character: the line break inside becomes one too).
TEST(HtmlDocument, TextsAreUtf8EvenWhereTheParserGivesOtherBytes) {
    const std::string html =
        "<ld "
        "n\">\xE6\xB5\x8B\xE8\xAF\x95&amp;\xE6\x98\xB5\xE7\xA7\xB0&#"
        "1111111111111111111111111111111111111x0F60h0;"
        "</span>\n  la";
    auto document = parseHtml(html);
    EXPECT_EQ(firstInnerText(*document, "//ld"),
              "\xE6\xB5\x8B\xE8\xAF\x95&\xE6\x98\xB5\xE7\xA7\xB0\xEF\xBF\xBDx0F60h0;\xEF\xBF\xBD  la");

    auto attribute =
        parseHtml("<a title=\"&amp;\xE6\x98\xB5&#1111111111111111111111111111111111111x;\">x</a>");
    EXPECT_EQ(firstInnerText(*attribute, "//a/@title"), "&\xE6\x98\xB5\xEF\xBF\xBDx;");
}

// What the console gets of a reading: control characters and malformed bytes as U+FFFD, every
// other character as it is.
TEST(PrintableText, ReplacesControlCharactersAndMalformedBytes) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"Alice \xE6\x98\xB5\xE7\xA7\xB0 \xC2\xA0\xF0\x9F\x98\x80~",
         "Alice \xE6\x98\xB5\xE7\xA7\xB0 \xC2\xA0\xF0\x9F\x98\x80~"},
        {std::string("a\x00\x01\t\n\v\f\r\x1F\x7F"
                     "b",
                     11),
         "a" + r + r + r + r + r + r + r + r + r + "b"},
        {"\xC2\x80\xC2\x85\xC2\x9F", r + r + r},  // C1
        {"\xC7", r},                              // the lone byte of the parser
        {"\xC0\xAF", r + r},                      // overlong
        {"\xED\xA0\x80", r + r + r},              // surrogate
        {"\xE6\xB5", r + r},                      // cut off
        {"\xEF\xBF\xBD", r},
    };
    for (const Case& c : cases) EXPECT_EQ(printableText(c.in), c.out) << testing::PrintToString(c.in);
}

// White space in the Unicode sense around a text is trimmed before anything is replaced; that
// includes the form feed and the line tabulation that a character reference gives. A raw line
// tabulation is made U+FFFD by the parser itself, and stays so.
TEST(HtmlDocument, WhiteSpaceAsTheTreeHoldsItIsTrimmed) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string inner, text;
    } cases[] = {
        {"\fAlice\f", "Alice"},
        {"&#11;Alice&#11;", "Alice"},
        {"&#xC;&#x0B; Alice\t&#12;", "Alice"},
        {"&nbsp;Alice\xC2\xA0&#160;", "Alice"},
        {"\f", ""},
        {"&#11;", ""},
        {"\vAlice\v", r + "Alice" + r},
        {"Al&#11;ice", "Al" + r + "ice"},
        {"Al\fi&#1;ce&#x7F;", "Al" + r + "i" + r + "ce" + r},
    };
    for (const Case& c : cases) {
        std::string html = "<span class=\"persona online\">" + c.inner + "</span>";
        EXPECT_EQ(firstText(html, "//span[@class=\"persona online\"]"), c.text)
            << testing::PrintToString(html);
        EXPECT_EQ(firstText("<span title=\"" + c.inner + "\">x</span>", "//span/@title"), c.text)
            << testing::PrintToString(c.inner);
    }
}

// The children of a template are its contents fragment, not part of the document.
TEST(HtmlDocument, TemplateContentsAreNotPartOfTheDocument) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<template><span class=\"persona online\">alice</span></template>", ""},
        {"<head><template><span class=\"persona online\">alice</span></template></head>", ""},
        {"<template><div><template><span class=\"persona online\">alice</span></template></div></template>",
         ""},
        {"<span class=\"persona online\">al<template>x<b>y</b></template>ice</span>", "alice"},
        {"<template>x</template><span class=\"persona online\">alice</span>", "alice"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstText(c.html, "//span[@class=\"persona online\"]"), c.text) << c.html;
}

// A bad expression stays inside the module: it selects nothing, and so does one that gives no nodes.
TEST(HtmlDocument, ExpressionThatSelectsNoNodesReadsAsNothing) {
    for (const char* xpath : {"//p[@", "", "count(//p)", "string(//p)", "//p = 'x'"}) {
        EXPECT_NO_THROW(EXPECT_EQ(firstText("<p>x</p>", xpath), "") << xpath);
    }
    EXPECT_EQ(firstText("<p>x</p>", "//p"), "x");
}

TEST(QueryEscape, UnreservedKeptSpaceAsPlusEveryOtherByteAsUpperHex) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b:/c%", "a+b%3A%2Fc%25"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+?&=#", "%2B%3F%26%3D%23"},
        {"steam://rungame/730/1/+csgo_econ_action_preview%20S1A2D3",
         "steam%3A%2F%2Frungame%2F730%2F1%2F%2Bcsgo_econ_action_preview%2520S1A2D3"},
        {"磨", "%E7%A3%A8"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeQueryComponent(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace skinprofit
