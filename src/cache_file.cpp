#include "cache_file.h"

#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"

namespace skinprofit {

void loadCacheFile(const char* fileName, const vstream::MapShape& shape, vstream::MapEntrySink& sink) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return;
    Result<UniqueFd> fd = openForReading(fileName);
    if (!fd) {
        print(format("open file error: %s\n", fd.error().c_str()));
        return;
    }
    Result<FileBytes> bytes = readAll(*fd, fileName);
    Status read = bytes ? vstream::readMapStream(bytes->view(), shape, sink) : Status(Error{bytes.error()});
    if (!read) print(format("decode error: %s\n", read.error().c_str()));
}

void saveCacheFile(const char* fileName, const std::function<void(const MessageOut&)>& encode) {
    FileReplacement file(fileName);
    if (Status created = file.create(); !created) {
        print(format("create file error: %s\n", created.error().c_str()));
        return;
    }
    Status written;  // the first failed write; the messages after it are not written
    try {
        encode([&](std::string_view message) {
            if (written) written = file.write(message);
        });
    } catch (const vstream::StreamFault& fault) {  // a message that cannot be encoded
        print(format("encode error: %s\n", fault.what()));
        return;
    }
    if (written) written = file.flush();
    if (!written) {
        print(format("encode error: %s\n", written.error().c_str()));
        return;
    }
    if (Status replaced = file.replace(); !replaced) {
        print(format("create file error: %s\n", replaced.error().c_str()));
    }
}

}  // namespace skinprofit
