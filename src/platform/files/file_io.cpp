/*
 * Reads and writes whole files on top of the single-call wrappers readOnce and writeOnce,
 * repeating them until the work is complete. readTextFile goes through readWholeFile, which opens
 * the file and hands the descriptor to readAll. Read failures come back as text built by
 * describeFault, while writeAll returns only a bool.
 */
#include "platform/files/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace skinprofit {

// The error number is a parameter, so errno is read before the string building here can change it.
std::string describeFault(std::string_view operation, const std::filesystem::path& path, int error) {
    return std::string(operation) + " " + pathText(path) + ": " + std::strerror(error);
}

Result<FileBytes> readAll(const UniqueFd& fd, const std::filesystem::path& path, std::size_t limit) {
    FileBytes bytes;
    // The extra byte lets the end be seen without growing: a file of 100000 bytes gets 100001, and
    // the second read finds 0 bytes. Size 0, as for a pipe, starts at 64 KiB.
    std::size_t capacity = std::max<std::size_t>(regularFileSize(fd.get()) + 1, 1 << 16);
    capacity = std::max<std::size_t>(std::min(capacity, limit), 1);
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        // Tested before growing, so a read that reaches its limit allocates nothing more; a limit
        // of 0 returns here at once.
        if (bytes.size == limit) return bytes;
        if (bytes.size == capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
            capacity *= 2;
        }
        // The 1 GiB cap keeps the count within a long even where that has 32 bits.
        std::size_t room = std::min<std::size_t>({capacity - bytes.size, limit - bytes.size, 1u << 30});
        long got = readOnce(fd.get(), bytes.data.get() + bytes.size, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error{describeFault("read", path, errno)};
        }
        if (got == 0) return bytes;
        bytes.size += static_cast<std::size_t>(got);
    }
}

Result<FileBytes> readWholeFile(const std::filesystem::path& path, std::size_t limit) {
    Result<UniqueFd> fd = openForReading(path);
    if (!fd) return Error{fd.error()};
    return readAll(*fd, path, limit);
}

Result<std::string> readTextFile(const std::filesystem::path& path, std::size_t limit) {
    Result<FileBytes> bytes = readWholeFile(path, limit);
    if (!bytes) return Error{bytes.error()};
    return std::string(bytes->view());
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        long written = writeOnce(fd, bytes.substr(0, std::min<std::size_t>(bytes.size(), 1u << 30)));
        if (written < 0 && errno == EINTR) continue;
        // A count of 0 ends the loop too, since repeating a call that makes no progress might
        // never finish.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace skinprofit
