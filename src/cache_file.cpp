#include "cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/memory_advice.h"
#include "platform/replace_file.h"

namespace skinprofit {

namespace {

#ifdef _WIN32
constexpr int kReadFlags = _O_RDONLY | _O_BINARY;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

std::string systemFault(const char* operation, const char* fileName, int error) {
    return std::string(operation) + " " + fileName + ": " + std::strerror(error);
}

// The whole content of a file, read into a buffer that is not zero-filled first.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Reads the whole file into `bytes`; on failure sets `error`.
bool readAll(int fd, const char* fileName, FileBytes& bytes, std::string& error) {
    struct stat info {};
    std::size_t expected =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    std::size_t capacity = std::max<std::size_t>(expected + 1, 1 << 16);
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    adviseLargeBuffer(bytes.data.get(), capacity);
    for (;;) {
        if (bytes.size == capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
            capacity *= 2;
        }
        std::size_t room = std::min<std::size_t>(capacity - bytes.size, 1u << 30);
        auto got = ::read(fd, bytes.data.get() + bytes.size, static_cast<unsigned>(room));
        if (got < 0) {
            if (errno == EINTR) continue;
            error = systemFault("read", fileName, errno);
            return false;
        }
        if (got == 0) return true;
        bytes.size += static_cast<std::size_t>(got);
    }
}

}  // namespace

void loadCacheFile(const char* fileName, const vstream::MapShape& shape, vstream::MapEntrySink& sink) {
    struct stat info {};
    if (::stat(fileName, &info) != 0) return;
    int fd = ::open(fileName, kReadFlags);
    if (fd < 0) {
        print(format("open file error: %s\n", systemFault("open", fileName, errno).c_str()));
        return;
    }
    FileBytes bytes;
    std::string error;
    if (readAll(fd, fileName, bytes, error)) {
        try {
            vstream::readMapStream(bytes.view(), shape, sink);
        } catch (const vstream::StreamFault& fault) {
            error = fault.what();
        }
    }
    ::close(fd);
    if (!error.empty()) print(format("decode error: %s\n", error.c_str()));
}

void saveCacheFile(const char* fileName, const std::function<void(const MessageOut&)>& encode) {
    FileReplacement file(fileName);
    if (std::string error = file.create(); !error.empty()) {
        print(format("create file error: %s\n", error.c_str()));
        return;
    }
    try {
        encode([&](std::string_view message) {
            if (std::string error = file.write(message); !error.empty()) throw vstream::StreamFault(error);
        });
        if (std::string error = file.flush(); !error.empty()) throw vstream::StreamFault(error);
    } catch (const vstream::StreamFault& fault) {
        print(format("encode error: %s\n", fault.what()));
        return;
    }
    if (std::string error = file.replace(); !error.empty()) {
        print(format("create file error: %s\n", error.c_str()));
    }
}

}  // namespace skinprofit
