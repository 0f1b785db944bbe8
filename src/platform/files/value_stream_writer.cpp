/*
 * Turns type ids and field lists into the bytes of definition messages. Ids come from one table
 * shared by the whole process, while a StreamWriter remembers which ids it has already defined. A
 * message is built by one or more RecordEncoders appending to the same MessageBuffer, innermost
 * record ended first, and finish() then puts the length in front.
 */
#include "platform/files/value_stream_writer.h"

#include <map>

namespace skinprofit::vstream {

namespace {

// Field numbers of the definition record and of its forms.
constexpr int kRecordForm = 2;
constexpr int kMapForm = 3;

struct TypeIds {
    std::int64_t next = kFirstStreamType + 1;
    std::map<std::string, std::int64_t, std::less<>> ids;

    // The id is taken from `next`, which advances only when the key is new, so a repeated key gets
    // its first id back and leaves no gap.
    std::int64_t idFor(std::string key) {
        auto [it, added] = ids.try_emplace(std::move(key), next);
        if (added) ++next;
        return it->second;
    }
};

TypeIds& typeIds() {
    static TypeIds ids;
    return ids;
}

// The common part: the name (absent when empty) and the id.
void putCommonPart(RecordEncoder& form, MessageBuffer& message, std::string_view name, std::int64_t id) {
    // The common part is a record inside field 0 with an encoder of its own, because field steps
    // count from the start of the record they belong to.
    form.nestedField(0);
    RecordEncoder common(message);
    common.textField(0, name);
    common.intField(1, id);
    common.end();
}

// A definition holds a few names and numbers: it never comes near the length limit.
std::string finishDefinition(MessageBuffer& message) { return std::string(message.finish().valueOr({})); }

}  // namespace

std::int64_t recordTypeId(std::string_view recordName) {
    return typeIds().idFor("record " + std::string(recordName));
}

std::int64_t mapTypeId(std::int64_t keyType, std::int64_t elementType) {
    return typeIds().idFor("map " + std::to_string(keyType) + " " + std::to_string(elementType));
}

void resetTypeIds() { typeIds() = TypeIds{}; }

MessageBuffer::MessageBuffer() : bytes_(kPrefixRoom, '\0') {}

void MessageBuffer::reserve(std::size_t bodyBytes) { bytes_.reserve(kPrefixRoom + bodyBytes); }

Result<std::string_view> MessageBuffer::finish() {
    std::uint64_t length = bytes_.size() - kPrefixRoom;
    if (length >= kMaxBodyLength) return Error{"message too long"};
    std::string prefix;
    appendUint(prefix, length);
    // The prefix is set flush against the body: a prefix of 2 bytes starts at 7 and the body at 9.
    // The unused bytes before it stay out of the returned view.
    std::size_t start = kPrefixRoom - prefix.size();
    bytes_.replace(start, prefix.size(), prefix);
    return std::string_view(bytes_).substr(start);
}

std::string StreamWriter::mapDefinition(std::int64_t id, std::int64_t keyType, std::int64_t elementType) {
    if (!defined_.insert(id).second) return {};
    MessageBuffer message;
    // A negative id announces a definition; beginValue writes the same id positive.
    message.putInt(-id);
    RecordEncoder definition(message);
    definition.nestedField(kMapForm);
    RecordEncoder form(message);
    putCommonPart(form, message, {}, id);
    form.intField(1, keyType);
    form.intField(2, elementType);
    form.end();
    definition.end();
    return finishDefinition(message);
}

std::string StreamWriter::recordDefinition(std::int64_t id, std::string_view name,
                                           std::span<const FieldEntry> fields) {
    if (!defined_.insert(id).second) return {};
    MessageBuffer message;
    message.putInt(-id);
    RecordEncoder definition(message);
    definition.nestedField(kRecordForm);
    RecordEncoder form(message);
    putCommonPart(form, message, name, id);
    // A record without fields leaves the list out altogether rather than writing a count of 0.
    if (!fields.empty()) {
        form.nestedField(1);
        message.putUint(fields.size());
        for (const FieldEntry& field : fields) {
            RecordEncoder entry(message);
            entry.textField(0, field.name);
            entry.intField(1, field.type);
            entry.end();
        }
    }
    form.end();
    definition.end();
    return finishDefinition(message);
}

void StreamWriter::beginValue(MessageBuffer& message, std::int64_t type) {
    message.putInt(type);
    message.putUint(0);
}

}  // namespace skinprofit::vstream
