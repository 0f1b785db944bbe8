// Reading value streams whose value is a map from text to texts or to records.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/files/value_stream_bytes.h"
#include "platform/result.h"

namespace skinprofit::vstream {

enum class FieldKind { Float, Text };

// A field of the program's record type; stream fields are matched to these by name.
struct KnownField {
    std::string_view name;
    FieldKind kind;
};

// Receives the entries of the map as they are read.
class MapEntrySink {
public:
    virtual ~MapEntrySink() = default;
    // A new element starts out empty.
    virtual void beginElement() = 0;
    virtual void setFloat(std::size_t field, double value) = 0;
    // For text elements the element itself arrives as field 0.
    virtual void setText(std::size_t field, std::string_view text) = 0;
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

}  // namespace skinprofit::vstream
