#include "platform/html_document.h"

#include <gumbo.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_string.h"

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

std::string firstInnerText(const pugi::xml_document& document, const char* xpath) {
    pugi::xpath_query query(xpath);
    pugi::xpath_node_set found = query.evaluate_node_set(document);
    if (found.empty()) return {};
    found.sort();  // pugixml hands node sets back in no particular order
    const pugi::xpath_node& first = found.first();
    std::string text = first.attribute() ? std::string(first.attribute().value()) : innerText(first.node());
    return printableText(trimUnicodeSpace(text));
}

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.front());
        std::size_t length = utf8SequenceLength(text);
        bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (length == 0 || c < 0x20 || c == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            if (length == 0) length = 1;  // a malformed byte alone; a control character whole
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

namespace {

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
    // From the front: whole characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = utf8SequenceLength(text.substr(begin));
        if (length == 0 || !isUnicodeSpace(decode(text.substr(begin), length))) break;
        begin += length;
    }
    // From the back: find the start of the last character (at most three continuation bytes back).
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t length = utf8SequenceLength(text.substr(start, end - start));
        if (length != end - start || !isUnicodeSpace(decode(text.substr(start), length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace skinprofit
