/*
 * Moves whole cache files between disk and memory. A load reads all bytes before it decodes them
 * into the caller's sink. A save lets the caller's encoder push messages through MessageOut into a
 * replacement file, which takes the old one's place only after the writes and the flush have
 * succeeded. Load and save print their failures, while readCacheBytes() returns them.
 */
#include "cache_file.h"

#include <filesystem>
#include <string>

#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/system/console.h"
#include "platform/text/format.h"

namespace skinprofit {

void loadCacheFile(const char* fileName, const vstream::MapShape& shape, vstream::MapEntrySink& sink) {
    std::error_code ec;
    // With an error code, exists() does not throw; a failed query gives false and counts as a
    // missing file.
    if (!std::filesystem::exists(fileName, ec)) return;
    Result<UniqueFd> fd = openForReading(fileName);
    if (!fd) {
        print(format("open file error: %s\n", fd.error().c_str()));
        return;
    }
    Result<FileBytes> bytes = readAll(*fd, fileName);
    // A failed read becomes a Status too, so it is printed as a decode error.
    Status read = bytes ? vstream::readMapStream(bytes->view(), shape, sink) : Status(Error{bytes.error()});
    if (!read) print(format("decode error: %s\n", read.error().c_str()));
}

void MessageOut::operator()(std::string_view message) const {
    if (status_) status_ = file_.write(message);
}

void MessageOut::operator()(const Result<std::string_view>& message) const {
    if (!status_) return;
    if (!message) {
        status_ = Error{message.error()};
        return;
    }
    status_ = file_.write(*message);
}

void saveCacheFile(const char* fileName, const std::function<void(const MessageOut&)>& encode) {
    FileReplacement file(fileName);
    if (Status created = file.create(); !created) {
        print(format("create file error: %s\n", created.error().c_str()));
        return;
    }
    MessageOut out(file);
    encode(out);
    // The encoder returns nothing; its first failure is waiting here.
    Status written = out.status();
    if (written) written = file.flush();
    if (!written) {
        print(format("encode error: %s\n", written.error().c_str()));
        return;
    }
    if (Status replaced = file.replace(); !replaced) {
        print(format("create file error: %s\n", replaced.error().c_str()));
    }
}

std::optional<Result<FileBytes>> readCacheBytes(const char* fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return std::nullopt;
    Result<UniqueFd> fd = openForReading(fileName);
    if (!fd) return Result<FileBytes>(Error{fd.error()});
    return readAll(*fd, fileName);
}

}  // namespace skinprofit
