#include "platform/text/html_document.h"

#include <gumbo.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/utf8.h"

namespace skinprofit {

namespace {

bool isNameStartByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameByte(unsigned char c) {
    return isNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// ASCII XML names only: every such name is an XML name, and HTML's own names are all of this kind.
bool isXmlName(std::string_view name) {
    if (name.empty() || !isNameStartByte(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name) {
        if (!isNameByte(c)) return false;
    }
    return true;
}

std::string elementName(const GumboElement& element) {
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(element.tag);
    } else {
        GumboStringPiece original = element.original_tag;
        if (original.data != nullptr && original.length > 0) {
            gumbo_tag_from_original_text(&original);
            name.assign(original.data, original.length);
        }
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (name.empty()) return "_";
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == 0 ? !isNameStartByte(c) : !isNameByte(c)) name[i] = '_';
    }
    return name;
}

void addChildren(pugi::xml_node target, const GumboVector& children,
                 std::vector<std::pair<const GumboNode*, pugi::xml_node>>& pending) {
    // Pushed last to first so that they are taken in document order.
    for (unsigned int i = children.length; i-- > 0;) {
        pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), target);
    }
}

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

std::unique_ptr<pugi::xml_document> parseHtml(std::string_view html) {
    auto document = std::make_unique<pugi::xml_document>();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // parse errors are not used; do not collect them
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!output || output->document == nullptr) return document;

    // Iterative: a page may nest elements deeper than the stack would allow a recursion to go.
    std::vector<std::pair<const GumboNode*, pugi::xml_node>> pending;
    addChildren(*document, output->document->v.document.children, pending);
    while (!pending.empty()) {
        auto [node, parent] = pending.back();
        pending.pop_back();
        switch (node->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& element = node->v.element;
                pugi::xml_node child = parent.append_child(elementName(element).c_str());
                for (unsigned int i = 0; i < element.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                    if (!isXmlName(attribute->name)) continue;
                    child.append_attribute(attribute->name).set_value(attribute->value);
                }
                // What the parser keeps as the children of a template is its contents fragment,
                // which is not part of the document.
                if (node->type == GUMBO_NODE_ELEMENT) addChildren(child, element.children, pending);
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                // As the parser gives it: control characters too (pugixml holds any bytes in
                // memory), so that white space among them is trimmed as white space.
                parent.append_child(pugi::node_pcdata).set_value(node->v.text.text);
                break;
            case GUMBO_NODE_COMMENT:
                // Left out: no reading here uses comments, and a comment holding "--" is not XML.
            case GUMBO_NODE_DOCUMENT: break;
        }
    }
    return document;
}

std::string innerText(const pugi::xml_node& node) {
    std::string text;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    // Pre-order walk without recursion.
    pugi::xml_node current = node.first_child();
    while (current) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata)
            text += current.value();
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current && current != node && !current.next_sibling()) current = current.parent();
        if (!current || current == node) break;
        current = current.next_sibling();
    }
    return text;
}

std::string firstInnerText(const pugi::xml_document& document, const char* xpath) noexcept {
    // pugixml reports a bad expression by an exception; it stops here, inside this module.
    pugi::xpath_node_set found;
    try {
        pugi::xpath_query query(xpath);
        if (query.return_type() != pugi::xpath_type_node_set) return {};
        found = query.evaluate_node_set(document);
    } catch (const std::exception&) {
        return {};
    }
    if (found.empty()) return {};
    found.sort();  // pugixml hands node sets back in no particular order
    const pugi::xpath_node& first = found.first();
    std::string text = first.attribute() ? std::string(first.attribute().value()) : innerText(first.node());
    return printableText(utf8::trimWhiteSpace(text));
}

namespace {

// C0, U+007F and C1: none of them shows as a glyph on the console.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string printableText(std::string_view text) { return utf8::replaceIllFormedBytes(text, isControl); }

}  // namespace skinprofit
