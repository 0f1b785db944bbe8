// Writing value streams: process-wide type ids, type definition messages and value messages.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/value_stream_bytes.h"
#include "platform/result.h"

namespace skinprofit::vstream {

// Type ids are handed out per process from 65 upward, the first time a type is needed, and stay
// fixed for the rest of the process. A map takes its id after its key and element have theirs,
// which the arguments of mapTypeId enforce.
std::int64_t recordTypeId(std::string_view recordName);
std::int64_t mapTypeId(std::int64_t keyType, std::int64_t elementType);
// Forgets every id handed out, as a new process would start (tests).
void resetTypeIds();

// One message under construction: the body is appended after room for the length prefix.
class MessageBuffer {
public:
    MessageBuffer();
    void reserve(std::size_t bodyBytes);
    void putUint(std::uint64_t value) { appendUint(bytes_, value); }
    void putInt(std::int64_t value) { appendInt(bytes_, value); }
    void putFloat(double value) { appendFloat(bytes_, value); }
    void putText(std::string_view text) { appendText(bytes_, text); }
    // The finished message, length prefix and body, valid until the buffer changes.
    // A body of 2^33 bytes or more is refused.
    Result<std::string_view> finish();

private:
    static constexpr std::size_t kPrefixRoom = 9;
    std::string bytes_;
};

// Writes the fields of one record value: zero fields are left out, the rest get their step.
class RecordEncoder {
public:
    explicit RecordEncoder(MessageBuffer& message) : message_(message) {}
    void floatField(int field, double value) {
        if (value == 0) return;  // negative zero included
        step(field);
        message_.putFloat(value);
    }
    void intField(int field, std::int64_t value) {
        if (value == 0) return;
        step(field);
        message_.putInt(value);
    }
    void textField(int field, std::string_view text) {
        if (text.empty()) return;
        step(field);
        message_.putText(text);
    }
    // Opens a nested record in `field`; the caller writes its fields and ends it.
    void nestedField(int field) { step(field); }
    void end() { message_.putUint(0); }

private:
    void step(int field) {
        message_.putUint(static_cast<std::uint64_t>(field - last_));
        last_ = field;
    }
    MessageBuffer& message_;
    int last_ = -1;
};

struct FieldEntry {
    std::string_view name;
    std::int64_t type;
};

// The definition messages of one file; each type is defined at most once per file.
class StreamWriter {
public:
    // Empty when the type was already defined in this file.
    std::string mapDefinition(std::int64_t id, std::int64_t keyType, std::int64_t elementType);
    std::string recordDefinition(std::int64_t id, std::string_view name, std::span<const FieldEntry> fields);
    // Starts the value message of a non-record type: its id and the single-value step.
    static void beginValue(MessageBuffer& message, std::int64_t type);

private:
    std::set<std::int64_t> defined_;
};

}  // namespace skinprofit::vstream
