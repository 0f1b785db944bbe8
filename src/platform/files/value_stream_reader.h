// Reading value streams whose value is a map from text to texts or to records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files/value_stream_bytes.h"
#include "platform/result.h"

namespace skinprofit::vstream {

// Float: type 4; Text: type 6; Int: type 2 (signed integer); Map: a map from text to records.
enum class FieldKind { Float, Text, Int, Map };

struct MapShape;

// A field of the program's record type; stream fields are matched to these by name.
struct KnownField {
    std::string_view name;
    FieldKind kind;
    const MapShape* map = nullptr;  // the elements' shape of a Map field (record elements)
};

class MapEntrySink;

// Receives the fields of a record as they are read (a field index into the known fields).
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void setFloat(std::size_t field, double value) = 0;
    // For text elements the element itself arrives as field 0.
    virtual void setText(std::size_t field, std::string_view text) = 0;
    virtual void setInt(std::size_t, std::int64_t) {}
    // Where the entries of a Map field go; nothing: they are read past.
    virtual MapEntrySink* mapEntries(std::size_t) { return nullptr; }
};

// Receives the entries of the map as they are read.
class MapEntrySink : public RecordSink {
public:
    // A new element starts out empty.
    virtual void beginElement() = 0;
    // The element is complete: store it under `key`, replacing an entry with the same key.
    virtual void storeEntry(std::string_view key) = 0;
};

struct MapShape {
    bool recordElements = false;         // false: the elements are texts
    std::span<const KnownField> fields;  // the record's fields when recordElements
};

// Reads a whole stream: the type definitions, then the one value, a map from text to the shape's
// elements. The value's type is checked before any entry reaches `sink`; each entry is handed over
// as soon as it is read. A malformed stream is an error naming the fault; entries handed over
// before stay.
Status readMapStream(std::string_view stream, const MapShape& shape, MapEntrySink& sink);

// Reads a whole stream whose one value is a record, its fields matched by name to `fields` (the
// rules of the map's records); a Map field's entries go to sink.mapEntries(field) as they are read.
Status readRecordStream(std::string_view stream, std::span<const KnownField> fields, RecordSink& sink);

}  // namespace skinprofit::vstream
