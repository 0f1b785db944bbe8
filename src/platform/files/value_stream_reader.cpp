/*
 * Reads a stream of length-prefixed messages: type definitions first, then one value, after which
 * reading stops. Definitions are gathered by id. Once the value arrives, the types it can reach
 * are checked and matched against the caller's fields to form a plan, and that plan drives a
 * single pass over the value, which hands known fields to a sink and skips the others. A malformed
 * stream is thrown as StreamFault from any depth and turned into an Error by the two public
 * functions at the end.
 */
#include "platform/files/value_stream_reader.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace skinprofit::vstream {

namespace {

// Skipping values of nested types recurses; bound it so that a hostile stream cannot exhaust the stack.
constexpr int kMaxNesting = 1000;

enum class Form { Array, List, Record, Map, OwnEncoding };

struct WireField {
    std::string name;
    std::int64_t type = 0;
};

// One struct serves all forms: `element` is used by arrays, lists and maps, `key` by maps and
// `fields` by records. An id left at 0 is neither builtin nor definable, so resolve() reports it
// as undefined.
struct WireType {
    Form form = Form::Array;
    std::int64_t key = 0;
    std::int64_t element = 0;
    std::int64_t length = 0;  // fixed-length arrays
    std::vector<WireField> fields;
};

std::string typeName(std::int64_t id) { return "type " + std::to_string(id); }

bool isBuiltin(std::int64_t id) { return id >= kBool && id <= kDynamic; }

// Calls onField(number) for each field present in a record value whose fields are 0..lastField.
template <typename OnField>
void readFields(ByteCursor& in, std::int64_t lastField, OnField&& onField) {
    // Field numbers are sent as steps from the previous one, starting at -1, and a step of 0 ends
    // the record. Steps 2, 1, 0 visit fields 1 and 2; fields not sent are simply not called.
    std::int64_t field = -1;
    for (;;) {
        std::uint64_t step = in.readUint();
        if (step == 0) return;
        // The step is compared with what is left before it is added, so a huge one cannot overflow
        // `field`. With lastField -1, an empty record, any step but 0 is refused.
        if (step > static_cast<std::uint64_t>(lastField - field)) {
            throw StreamFault("field number out of range");
        }
        field += static_cast<std::int64_t>(step);
        onField(field);
    }
}

// Keeping ids within 32 bits also means that negating one, as is done for definitions, cannot
// overflow.
std::int64_t readTypeId(ByteCursor& in) {
    std::int64_t id = in.readInt();
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
        throw StreamFault("type id out of range");
    }
    return id;
}

// The text and id are read only to move the cursor past them; types are known by the id of their
// message instead.
void readCommonPart(ByteCursor& in) {
    readFields(in, 1, [&](std::int64_t field) {
        if (field == 0) {
            in.readText();
        } else {
            readTypeId(in);
        }
    });
}

// A part that was not sent keeps its default. resolve() later refuses an empty name or a type of
// 0, if the record is reachable from the value.
WireField readFieldEntry(ByteCursor& in) {
    WireField entry;
    readFields(in, 1, [&](std::int64_t field) {
        if (field == 0) {
            entry.name = in.readText();
        } else {
            entry.type = readTypeId(in);
        }
    });
    return entry;
}

// A definition record: exactly one of its seven fields names the type's form.
WireType readDefinition(ByteCursor& in) {
    WireType type;
    int forms = 0;
    readFields(in, 6, [&](std::int64_t formField) {
        ++forms;
        switch (formField) {
            case 0:
                type.form = Form::Array;
                readFields(in, 2, [&](std::int64_t field) {
                    if (field == 0) readCommonPart(in);
                    if (field == 1) type.element = readTypeId(in);
                    if (field == 2) type.length = in.readInt();
                });
                break;
            case 1:
                type.form = Form::List;
                readFields(in, 1, [&](std::int64_t field) {
                    if (field == 0) readCommonPart(in);
                    if (field == 1) type.element = readTypeId(in);
                });
                break;
            case 2:
                type.form = Form::Record;
                readFields(in, 1, [&](std::int64_t field) {
                    if (field == 0) readCommonPart(in);
                    if (field == 1) {
                        std::uint64_t count = in.readUint();
                        // The count comes from the stream, so no space is reserved for it. Each
                        // entry takes at least one byte, and an inflated count therefore runs into
                        // the end of the data.
                        for (std::uint64_t i = 0; i < count; ++i) type.fields.push_back(readFieldEntry(in));
                    }
                });
                break;
            case 3:
                type.form = Form::Map;
                readFields(in, 2, [&](std::int64_t field) {
                    if (field == 0) readCommonPart(in);
                    if (field == 1) type.key = readTypeId(in);
                    if (field == 2) type.element = readTypeId(in);
                });
                break;
            default:
                // Forms 3 to 6 differ only here: 3 is a map, while 4, 5 and 6 hold just the common
                // part and are skipped alike, as a block with a byte count.
                type.form = Form::OwnEncoding;
                readFields(in, 0, [&](std::int64_t) { readCommonPart(in); });
                break;
        }
    });
    if (forms != 1) throw StreamFault("type definition without exactly one form");
    return type;
}

// Holds the state of one stream: the cursor, the types defined so far and the ids already checked.
// A new instance is needed for each stream.
class StreamReader {
public:
    explicit StreamReader(std::string_view stream) : stream_(stream) {}

    // Reads the definitions, then hands the value's id and body to `readValue`.
    template <typename ReadValue>
    void read(ReadValue&& readValue) {
        if (stream_.atEnd()) throw StreamFault("empty file");
        for (;;) {
            bool cutOff = false;
            ByteCursor body = nextMessage(cutOff);
            // The sign tells the two kinds of message apart: -65 defines type 65, while 65 opens a
            // value of that type.
            std::int64_t id = readTypeId(body);
            if (id >= 0) {
                // A value cut off by the end of the file still yields the entries before the cut.
                try {
                    readValue(id, body);
                } catch (const StreamFault&) {
                    // In a complete message the fault is real and passes on. In a cut-off one it
                    // most likely comes from running out of bytes, so the cut-off error below is
                    // reported in its place.
                    if (!cutOff) throw;
                }
                if (cutOff) throw StreamFault(kCutOff);
                return;  // anything after the value is not read
            }
            if (cutOff) throw StreamFault(kCutOff);
            define(-id, body);
            // A definition has to use up its body exactly; left-over bytes mean that the two sides
            // disagree about the layout.
            if (!body.atEnd()) throw StreamFault("extra bytes after a type definition");
        }
    }

    void readMap(std::int64_t id, ByteCursor& in, const MapShape& shape, MapEntrySink& sink) {
        // Checking the types and making the plan come before any entry is read, so an undefined or
        // mismatched type fails while the sink is still untouched.
        resolve(id);
        MapPlan plan = planMap(id, shape);
        // A value that is not a record has a zero byte before it at the top level. A record has
        // none, as it starts with its first field step, which is why readTopRecord() does not look
        // for one.
        if (in.readUint() != 0) throw StreamFault("bad single-value step");
        readMapEntries(plan, in, sink);
    }

    void readTopRecord(std::int64_t id, ByteCursor& in, std::span<const KnownField> fields,
                       RecordSink& sink) {
        resolve(id);
        if (isBuiltin(id) || lookup(id).form != Form::Record) throw StreamFault("the value is not a record");
        readRecord(planRecord(lookup(id), fields), in, sink);
    }

private:
    enum class Action { Float, Text, Int, Map, Skip };
    // Declared ahead because the two plans contain each other: a field can hold a map's plan, and
    // that plan holds fields. The vector in FieldPlan breaks the cycle, since it may be declared
    // with a type that is still incomplete.
    struct MapPlan;
    struct FieldPlan {
        Action action;
        std::size_t known;         // index into the shape's fields
        std::int64_t type;         // the declared type, for skipping
        std::vector<MapPlan> map;  // a Map field's plan (one)
    };
    struct MapPlan {
        bool recordElements = false;
        std::vector<FieldPlan> fields;
    };

    static constexpr const char* kCutOff = "unexpected end of file inside a message";

    // The next message body; `cutOff` tells that the file ends before the body does.
    ByteCursor nextMessage(bool& cutOff) {
        if (stream_.atEnd()) throw StreamFault("unexpected end of file before the value");
        std::uint64_t length = stream_.readUint();
        if (length >= kMaxBodyLength) throw StreamFault("message too long");
        cutOff = length > stream_.remaining();
        // With a length of 100 and only 60 bytes left, the body is those 60 bytes and `cutOff` is
        // set.
        return ByteCursor(stream_.take(cutOff ? stream_.remaining() : length));
    }

    void define(std::int64_t id, ByteCursor& in) {
        if (id < kFirstStreamType) throw StreamFault("definition of reserved " + typeName(id));
        // Since a type cannot be redefined, one that has been checked or planned stays as it was.
        if (types_.contains(id)) throw StreamFault("duplicate definition of " + typeName(id));
        types_.emplace(id, readDefinition(in));
    }

    const WireType& lookup(std::int64_t id) const {
        auto it = types_.find(id);
        if (it == types_.end()) throw StreamFault("undefined " + typeName(id));
        return it->second;
    }

    // Every type reachable from `root` must be defined, and record fields must have names.
    void resolve(std::int64_t root) {
        // A list of pending ids is used instead of recursion, so a long chain of types does not
        // deepen the stack.
        std::vector<std::int64_t> pending{root};
        while (!pending.empty()) {
            std::int64_t id = pending.back();
            pending.pop_back();
            if (isBuiltin(id) || resolved_.contains(id)) continue;
            const WireType& type = lookup(id);
            // Marked before its parts are queued, which ends the walk for types that refer to
            // themselves: a list 65 of 65 queues 65 once more, and the check above then drops it.
            resolved_.insert(id);
            switch (type.form) {
                case Form::Array:
                case Form::List: pending.push_back(type.element); break;
                case Form::Map:
                    pending.push_back(type.key);
                    pending.push_back(type.element);
                    break;
                case Form::Record:
                    for (const WireField& field : type.fields) {
                        if (field.name.empty()) throw StreamFault("empty field name in " + typeName(id));
                        pending.push_back(field.type);
                    }
                    break;
                case Form::OwnEncoding: break;
            }
        }
    }

    // The plan has one step per field in the stream's order, and `known` gives the caller's index.
    // If the stream declares b, a and the caller knows a, b, then plan[0].known is 1 and
    // plan[1].known is 0. Names the caller does not know stay Skip, and known fields that the
    // stream lacks cause no fault.
    std::vector<FieldPlan> planRecord(const WireType& record, std::span<const KnownField> known) const {
        std::vector<FieldPlan> plan;
        for (const WireField& field : record.fields) {
            FieldPlan step{Action::Skip, 0, field.type, {}};
            for (std::size_t i = 0; i < known.size(); ++i) {
                if (known[i].name != field.name) continue;
                step = planField(known[i], i, field);
                break;
            }
            plan.push_back(std::move(step));
        }
        return plan;
    }

    FieldPlan planField(const KnownField& known, std::size_t index, const WireField& field) const {
        auto wrongType = [&] {
            return StreamFault("field " + field.name + " has the wrong " + typeName(field.type));
        };
        switch (known.kind) {
            case FieldKind::Float:
                if (field.type != kFloat) throw wrongType();
                return {Action::Float, index, field.type, {}};
            case FieldKind::Text:
                if (field.type != kText) throw wrongType();
                return {Action::Text, index, field.type, {}};
            case FieldKind::Int:
                if (field.type != kInt) throw wrongType();
                return {Action::Int, index, field.type, {}};
            case FieldKind::Map:
                // The builtin test comes first because builtin ids have no entry in types_, so
                // lookup() would call them undefined.
                if (isBuiltin(field.type) || lookup(field.type).form != Form::Map) throw wrongType();
                // The recursion through planMap() and planRecord() goes down the caller's nested
                // shapes, so a stream type that refers to itself does not prolong it. A field of
                // kind Map must have its `map` set.
                return {Action::Map, index, field.type, {planMap(field.type, *known.map)}};
        }
        throw wrongType();
    }

    MapPlan planMap(std::int64_t id, const MapShape& shape) const {
        if (isBuiltin(id) || lookup(id).form != Form::Map) throw StreamFault("the value is not a map");
        const WireType& map = lookup(id);
        if (map.key != kText) throw StreamFault("the map's keys are not texts");
        MapPlan plan{shape.recordElements, {}};
        if (shape.recordElements) {
            if (isBuiltin(map.element) || lookup(map.element).form != Form::Record) {
                throw StreamFault("the map's elements are not records");
            }
            plan.fields = planRecord(lookup(map.element), shape.fields);
        } else if (map.element != kText) {
            throw StreamFault("the map's elements are not texts");
        }
        return plan;
    }

    void readMapEntries(const MapPlan& plan, ByteCursor& in, MapEntrySink& sink) {
        std::uint64_t count = in.readUint();
        for (std::uint64_t i = 0; i < count; ++i) {
            // The key is a view into the stream's bytes, not a copy.
            std::string_view key = in.readText();
            sink.beginElement();
            if (plan.recordElements) {
                readRecord(plan.fields, in, sink);
            } else {
                sink.setText(0, in.readText());
            }
            // The entry is stored only after its element has been read in full, so a fault halfway
            // leaves that entry out and keeps the earlier ones.
            sink.storeEntry(key);
        }
    }

    void readRecord(const std::vector<FieldPlan>& plan, ByteCursor& in, RecordSink& sink) {
        // The unsigned form of -1, so that adding a first step of 1 gives field 0.
        std::size_t field = static_cast<std::size_t>(-1);
        for (;;) {
            std::uint64_t step = in.readUint();
            if (step == 0) return;
            // The subtraction wraps as intended: with three fields the limit is 3 at the start and
            // 0 after the last field. An empty plan gives 0, so only the closing 0 is accepted.
            if (step > plan.size() - 1 - field) throw StreamFault("field number out of range");
            field += static_cast<std::size_t>(step);
            const FieldPlan& f = plan[field];
            switch (f.action) {
                case Action::Float: sink.setFloat(f.known, in.readFloat()); break;
                case Action::Text: sink.setText(f.known, in.readText()); break;
                case Action::Int: sink.setInt(f.known, in.readInt()); break;
                case Action::Map:
                    // A null sink declines the map. Its bytes must still be consumed, or the next
                    // step would be read from the middle of it.
                    if (MapEntrySink* entries = sink.mapEntries(f.known)) {
                        readMapEntries(f.map.front(), in, *entries);
                    } else {
                        skipValue(f.type, in, 1);
                    }
                    break;
                case Action::Skip: skipValue(f.type, in, 1); break;
            }
        }
    }

    // Moves the cursor past one value by its type. Each form takes at least one byte, so an
    // inflated element count in the loops below ends in an end-of-data fault.
    void skipValue(std::int64_t id, ByteCursor& in, int depth) {
        if (depth > kMaxNesting) throw StreamFault("values nested too deeply");
        switch (id) {
            case kBool:
            case kInt:
            case kUint:
            // These four share the unsigned encoding, so reading it as such steps over any of them
            // without converting.
            case kFloat: in.readUint(); return;
            case kBytes:
            case kText: in.readText(); return;
            case kComplex:
                in.readUint();
                in.readUint();
                return;
            case kDynamic: skipDynamic(in); return;
            default: break;
        }
        // References stay valid while skipDynamic adds definitions (unordered_map keeps nodes).
        const WireType& type = lookup(id);
        switch (type.form) {
            case Form::Array: {
                std::uint64_t count = in.readUint();
                // An array sends its count although the type fixes it, and the two must agree. The
                // sign is tested first because a negative length would turn into a huge one in the
                // cast.
                if (type.length < 0 || count != static_cast<std::uint64_t>(type.length)) {
                    throw StreamFault("array length mismatch");
                }
                for (std::uint64_t i = 0; i < count; ++i) skipValue(type.element, in, depth + 1);
                return;
            }
            case Form::List: {
                std::uint64_t count = in.readUint();
                for (std::uint64_t i = 0; i < count; ++i) skipValue(type.element, in, depth + 1);
                return;
            }
            case Form::Map: {
                std::uint64_t count = in.readUint();
                for (std::uint64_t i = 0; i < count; ++i) {
                    skipValue(type.key, in, depth + 1);
                    skipValue(type.element, in, depth + 1);
                }
                return;
            }
            case Form::Record: {
                auto last = static_cast<std::int64_t>(type.fields.size()) - 1;
                readFields(in, last, [&](std::int64_t field) {
                    skipValue(type.fields[static_cast<std::size_t>(field)].type, in, depth + 1);
                });
                return;
            }
            case Form::OwnEncoding: in.readText(); return;
        }
    }

    // A dynamic value: the concrete type's name (empty for none), definitions of types it needs,
    // its type id, then the value with its byte count, which lets it be dropped whole.
    void skipDynamic(ByteCursor& in) {
        // An empty name is the whole value: no type id or byte count follows it.
        if (in.readText().empty()) return;
        for (;;) {
            std::int64_t id = readTypeId(in);
            if (id >= 0) break;
            // Definitions inside a dynamic value join the same table as the top-level ones, so the
            // reserved-id and duplicate checks cover them too.
            define(-id, in);
            if (!in.atEnd()) in.readUint();  // the byte count of what follows
        }
        // The value's own type is not looked up and its content is not examined. Dropping it by
        // length also means no recursion, so no depth is passed in.
        in.take(in.readUint());
    }

    ByteCursor stream_;
    std::unordered_map<std::int64_t, WireType> types_;
    std::unordered_set<std::int64_t> resolved_;
};

}  // namespace

// An Error does not mean that the sink is empty: entries stored before the fault stay there, and
// the caller decides whether to use them.
Status readMapStream(std::string_view stream, const MapShape& shape, MapEntrySink& sink) {
    // Faults unwind the nested reading as exceptions; they leave this module as an error.
    try {
        StreamReader reader(stream);
        // The lambda calls back into the same reader, because the definitions gathered ahead of
        // the value are needed to plan and read it.
        reader.read([&](std::int64_t id, ByteCursor& body) { reader.readMap(id, body, shape, sink); });
    } catch (const StreamFault& fault) {
        return Error{fault.what()};
    }
    return {};
}

Status readRecordStream(std::string_view stream, std::span<const KnownField> fields, RecordSink& sink) {
    try {
        StreamReader reader(stream);
        reader.read([&](std::int64_t id, ByteCursor& body) { reader.readTopRecord(id, body, fields, sink); });
    } catch (const StreamFault& fault) {
        return Error{fault.what()};
    }
    return {};
}

}  // namespace skinprofit::vstream
