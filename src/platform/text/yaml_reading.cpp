#include "platform/text/yaml_reading.h"

#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include <yaml-cpp/eventhandler.h>

#include "platform/text/format.h"
#include "platform/text/quote_text.h"
#include "platform/text/utf8.h"
#include "platform/text/yaml_scalar.h"

namespace skinprofit {

namespace {

// Thrown by the checks with the fault's description; readYamlMapping returns it as its error.
struct YamlFault {
    std::string text;
};

std::string at(int line, int column) { return format("line %d, column %d: ", line, column); }

// Every character must be one that YAML may hold: tab, line feed, carriage return, printable
// ASCII, U+0085, and U+00A0 up, less the surrogates and U+FFFE/U+FFFF; and the text must be UTF-8.
void checkCharacters(std::string_view text) {
    int line = 1, column = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if (c < 0x20 && c != '\t' && c != '\r') {
                throw YamlFault{at(line, column) + format("control character U+%04X is not allowed", c)};
            } else if (c == 0x7F) {
                throw YamlFault{at(line, column) + "control character U+007F is not allowed"};
            } else {
                ++column;
            }
            ++i;
            continue;
        }
        utf8::Character decoded = utf8::decode(text.substr(i));
        if (!decoded.wellFormed) throw YamlFault{at(line, column) + format("invalid UTF-8 byte 0x%02X", c)};
        char32_t code = decoded.codePoint;
        if ((code >= 0x80 && code <= 0x9F && code != 0x85) || code == 0xFFFE || code == 0xFFFF) {
            throw YamlFault{at(line, column) +
                            format("control character U+%04X is not allowed", static_cast<unsigned>(code))};
        }
        ++column;
        i += decoded.length;
    }
}

// Whether the quoted scalar that starts at `pos` ("..." or '...') has its closing quote.
bool quotedScalarClosed(std::string_view text, std::size_t pos) {
    char quote = text[pos];
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;  // '' stands for one quote
            } else {
                return true;
            }
        }
    }
    return false;
}

// Walks the parse events: every quoted scalar must be closed, and no mapping may hold a key twice.
class YamlChecks final : public YAML::EventHandler {
public:
    explicit YamlChecks(std::string_view text) : text_(text) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
        // The reader gives a key that has no ":" a null value marked where the key starts; the value
        // after a ":" is marked after it, that of "? key" at the "?".
        if (!frames_.empty() && frames_.back().block && !frames_.back().expectKey &&
            frames_.back().keyPos == mark.pos) {
            const Frame& frame = frames_.back();
            throw YamlFault{at(frame.keyLine, frame.keyColumn) + "no \":\" after the key " +
                            quoteText(frame.keyText)};
        }
        node(mark, "null");
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { node(mark, {}); }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t,
                  const std::string& value) override {
        if (tag != "?" && mark.pos >= 0 && static_cast<std::size_t>(mark.pos) < text_.size()) {
            char first = text_[static_cast<std::size_t>(mark.pos)];
            if ((first == '"' || first == '\'') &&
                !quotedScalarClosed(text_, static_cast<std::size_t>(mark.pos))) {
                throw YamlFault{at(mark.line + 1, mark.column + 1) +
                                "the quoted scalar that starts here is not closed"};
            }
        }
        node(mark, identity(tag, value), value);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        node(mark, {});
        frames_.push_back({.mapping = false, .block = false});
    }
    void OnSequenceEnd() override { frames_.pop_back(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value style) override {
        node(mark, {});
        frames_.push_back({.mapping = true, .block = style == YAML::EmitterStyle::Block});
    }
    void OnMapEnd() override { frames_.pop_back(); }

private:
    struct Frame {
        bool mapping;
        bool block;
        bool expectKey = true;
        std::set<std::string> keys{};
        // The last key, when it was a scalar: where it starts, and its text.
        int keyPos = -1;
        int keyLine = 0, keyColumn = 0;
        std::string keyText{};
    };

    // Two keys are the same when they are the same value: a plain key by its resolved value, a
    // quoted one as text. Keys that differ only in letter case are different keys here.
    static std::string identity(const std::string& tag, const std::string& value) {
        if (tag == "?") {
            ScalarValue v = resolveScalar(tag, value);
            switch (v.kind) {
                case ScalarValue::Null: return "null";
                case ScalarValue::Bool: return v.boolean ? "bool:1" : "bool:0";
                case ScalarValue::Int: return "int:" + std::to_string(v.integer);
                case ScalarValue::Float: return "float:" + value;
                case ScalarValue::Text: break;
            }
            return "str:" + value;
        }
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return "str:" + value;
        return tag + ":" + value;
    }

    // A node in its parent: a mapping's keys are checked; an empty identity is not compared.
    void node(const YAML::Mark& mark, const std::string& id, const std::string& shown = {}) {
        if (frames_.empty() || !frames_.back().mapping) return;
        Frame& frame = frames_.back();
        bool isKey = frame.expectKey;
        frame.expectKey = !frame.expectKey;
        if (isKey) {
            bool scalar = !id.empty() && id != "null";
            frame.keyPos = scalar ? mark.pos : -1;
            frame.keyLine = mark.line + 1;
            frame.keyColumn = mark.column + 1;
            frame.keyText = shown;
        }
        if (!isKey || id.empty()) return;
        if (!frame.keys.insert(id).second) {
            throw YamlFault{at(mark.line + 1, mark.column + 1) + "duplicate key " + quoteText(shown)};
        }
    }

    std::string_view text_;
    std::vector<Frame> frames_;
};

const char* nodeKindName(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence: return "list";
        case YAML::NodeType::Scalar: return "text";
        default: return "value";
    }
}

}  // namespace

Result<YAML::Node> readYamlMapping(const std::string& text) {
    YAML::Node root;
    try {
        checkCharacters(text);
        std::istringstream stream(text);
        YAML::Parser parser(stream);
        YamlChecks checks(text);
        parser.HandleNextDocument(checks);
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        return Error{e.what()};
    } catch (const YamlFault& fault) {
        return Error{fault.text};
    }
    if (root.IsNull() || root.IsMap()) return root;
    return Error{format("line %d, column %d: the top level is a %s, not a mapping", root.Mark().line + 1,
                        root.Mark().column + 1, nodeKindName(root))};
}

}  // namespace skinprofit
