#include "platform/files/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "platform/system/local_time.h"

namespace skinprofit {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint16_t kVersion = 20;                 // deflate, no zip64
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // sizes and checksum follow the data
constexpr std::uint16_t kMethodDeflate = 8;
// 0xFFFFFFFF in a size or offset means "see zip64", which this writer does not write.
constexpr std::uint64_t kMaxField = 0xFFFFFFFE;
constexpr std::size_t kOutputChunk = 256 * 1024;

void appendLe16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void appendLe32(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

// The deflate state, ended with the writer on every path.
struct ZipWriter::Deflater {
    z_stream stream{};
    bool ready = false;
    Deflater() {
        // Level 1: the workbook's XML is repetitive enough that higher levels gain little for
        // several times the work. Raw deflate (negative window bits): the container has its own
        // checksum.
        ready = deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
};

ZipWriter::ZipWriter(Output output, std::time_t time, std::string nameInErrors)
    : output_(std::move(output)),
      nameInErrors_(std::move(nameInErrors)),
      deflater_(std::make_unique<Deflater>()),
      compressed_(kOutputChunk, '\0') {
    // DOS time, in local time as zip readers take it, within the years it can hold.
    std::tm tm = localTime(time);
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    if (year != tm.tm_year + 1900) {
        tm = std::tm{};  // the first day of the nearest year it can hold
        tm.tm_mday = 1;
    }
    dosTime_ = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dosDate_ = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::fault(std::string_view what) const {
    return Error{nameInErrors_ + ": " + std::string(what)};
}

Status ZipWriter::emit(std::string_view bytes) {
    written_ += bytes.size();
    if (written_ > kMaxField) return fault("larger than 4 GB, which needs zip64");
    return output_(bytes);
}

Status ZipWriter::beginEntry(std::string_view name) {
    if (!deflater_->ready) return fault("cannot start the compression");
    if (inEntry_ || name.size() > 0xFFFF || entries_.size() >= 0xFFFF) return fault("bad entry");
    if (deflateReset(&deflater_->stream) != Z_OK) return fault("cannot start the compression");
    Entry entry;
    entry.name = name;
    entry.crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    entry.offset = written_;
    std::string header;
    appendLe32(header, kLocalHeader);
    appendLe16(header, kVersion);
    appendLe16(header, kFlagDataDescriptor);
    appendLe16(header, kMethodDeflate);
    appendLe16(header, dosTime_);
    appendLe16(header, dosDate_);
    appendLe32(header, 0);  // checksum and sizes: in the data descriptor
    appendLe32(header, 0);
    appendLe32(header, 0);
    appendLe16(header, static_cast<std::uint16_t>(name.size()));
    appendLe16(header, 0);  // no extra field
    header += name;
    entries_.push_back(std::move(entry));
    inEntry_ = true;
    return emit(header);
}

Status ZipWriter::deflate(std::string_view bytes, bool last) {
    z_stream& stream = deflater_->stream;
    Entry& entry = entries_.back();
    entry.size += bytes.size();
    if (entry.size > kMaxField) return fault("larger than 4 GB, which needs zip64");
    // (crc32_z restarts on a null pointer, which the empty finishing call may carry.)
    if (!bytes.empty()) {
        entry.crc = static_cast<std::uint32_t>(
            crc32_z(entry.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    }
    // zlib counts input in 32 bits: hand it over in pieces of at most 1 GB.
    for (;;) {
        std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(piece);
        bool finishing = last && piece == bytes.size();
        int result;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(compressed_.data());
            stream.avail_out = static_cast<uInt>(compressed_.size());
            result = ::deflate(&stream, finishing ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) return fault("compression failed");
            std::size_t produced = compressed_.size() - stream.avail_out;
            entry.compressedSize += produced;
            if (produced > 0) {
                if (Status sent = emit(std::string_view(compressed_).substr(0, produced)); !sent) return sent;
            }
        } while (finishing ? result != Z_STREAM_END : stream.avail_out == 0);
        bytes.remove_prefix(piece);
        if (bytes.empty()) return {};
    }
}

Status ZipWriter::write(std::string_view bytes) {
    if (!inEntry_) return fault("write outside an entry");
    if (bytes.empty()) return {};
    return deflate(bytes, false);
}

Status ZipWriter::endEntry() {
    if (!inEntry_) return fault("no entry to end");
    if (Status done = deflate({}, true); !done) return done;
    inEntry_ = false;
    const Entry& entry = entries_.back();
    std::string descriptor;
    appendLe32(descriptor, kDataDescriptor);
    appendLe32(descriptor, entry.crc);
    appendLe32(descriptor, entry.compressedSize);
    appendLe32(descriptor, entry.size);
    return emit(descriptor);
}

Status ZipWriter::addEntry(std::string_view name, std::string_view bytes) {
    if (Status begun = beginEntry(name); !begun) return begun;
    if (Status written = write(bytes); !written) return written;
    return endEntry();
}

Status ZipWriter::finish() {
    if (inEntry_) return fault("an entry is still open");
    std::uint64_t directoryOffset = written_;
    std::string directory;
    for (const Entry& entry : entries_) {
        appendLe32(directory, kCentralHeader);
        appendLe16(directory, kVersion);  // made by: the same version, MS-DOS attributes
        appendLe16(directory, kVersion);
        appendLe16(directory, kFlagDataDescriptor);
        appendLe16(directory, kMethodDeflate);
        appendLe16(directory, dosTime_);
        appendLe16(directory, dosDate_);
        appendLe32(directory, entry.crc);
        appendLe32(directory, entry.compressedSize);
        appendLe32(directory, entry.size);
        appendLe16(directory, static_cast<std::uint16_t>(entry.name.size()));
        appendLe16(directory, 0);  // extra field
        appendLe16(directory, 0);  // comment
        appendLe16(directory, 0);  // disk
        appendLe16(directory, 0);  // internal attributes
        appendLe32(directory, 0);  // external attributes
        appendLe32(directory, entry.offset);
        directory += entry.name;
    }
    std::size_t directorySize = directory.size();
    appendLe32(directory, kEndOfDirectory);
    appendLe16(directory, 0);  // this disk
    appendLe16(directory, 0);  // the directory's disk
    appendLe16(directory, static_cast<std::uint16_t>(entries_.size()));
    appendLe16(directory, static_cast<std::uint16_t>(entries_.size()));
    appendLe32(directory, directorySize);
    appendLe32(directory, directoryOffset);
    appendLe16(directory, 0);  // comment
    if (directoryOffset + directory.size() > kMaxField) return fault("larger than 4 GB, which needs zip64");
    return emit(directory);
}

}  // namespace skinprofit
