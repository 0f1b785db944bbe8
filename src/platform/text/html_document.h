// HTML pages read by the HTML5 parsing rules (gumbo) into an XML tree (pugixml) on which XPath 1.0
// queries run. Any bytes give a tree.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace skinprofit {

// Parses `html` (UTF-8; malformed bytes read as U+FFFD) into a document whose elements, attributes
// and texts are those of the HTML5 tree; comments and the contents of templates (which are not part
// of the document) are left out. Character references are decoded. Texts and attribute values are
// kept as the parser gives them, control characters included, and in places a byte that is not
// UTF-8 (the parser gives one for some numeric references); only the readings below clean them.
// Names that are not XML names are made into XML names: invalid bytes of an element name become "_",
// attributes with such names are left out, so that XPath and pugixml's save and load work on it.
std::unique_ptr<pugi::xml_document> parseHtml(std::string_view html);

// Every text below `node` (itself included when it is a text), in document order, joined without
// separators; comments are left out, texts inside script and style count.
std::string innerText(const pugi::xml_node& node);

// The inner text, trimmed of Unicode white space (utf8::trimWhiteSpace) and then made printable
// (printableText), of the first node (in document order) that the XPath 1.0 expression `xpath` selects in
// `document`; empty when it selects nothing. An expression that is not XPath 1.0, or that gives a
// number, text or truth value instead of nodes, selects nothing (the program's expressions are
// constants, each read by a test).
std::string firstInnerText(const pugi::xml_document& document, const char* xpath) noexcept;

// `text` with every control character (C0, U+007F, C1) and every byte that is not part of
// well-formed UTF-8 replaced by U+FFFD, so that no raw control byte reaches the console.
std::string printableText(std::string_view text);

}  // namespace skinprofit
