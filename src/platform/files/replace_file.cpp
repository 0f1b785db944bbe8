#include "platform/files/replace_file.h"

#include <cerrno>
#include <charconv>

namespace skinprofit {

FileReplacement::FileReplacement(std::filesystem::path path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    fd_.reset();
    if (!tempPath_.empty() && !placed_) removeFile(tempPath_);
    tempPath_.clear();
}

Status FileReplacement::create() {
    std::error_code ec;
    bool exists = std::filesystem::is_regular_file(path_, ec);
    // A file the user may not write is refused, as rewriting it would be; the rename alone would
    // replace it silently.
    if (exists) {
        if (Status writable = probeWritable(path_); !writable) return writable;
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = path_;
        candidate += ".tmp-" + std::to_string(currentProcessId()) + "-" + std::to_string(++counter);
        Result<std::optional<UniqueFd>> created = createNewFile(candidate);
        if (!created) break;                  // no new file here: rewrite in place below
        if (!created->has_value()) continue;  // the name is taken: try the next
        fd_ = std::move(**created);
        tempPath_ = std::move(candidate);
        // A saved file keeps the owner (where the user may give it) and the permissions the old
        // one had, as rewriting it in place would.
        if (exists) {
            if (Status copied = copyOwnerAndPermissions(path_, fd_, tempPath_); !copied) {
                discard();
                return copied;
            }
        }
        return {};
    }
    // No new file can be made beside it: rewrite the file itself.
    Result<UniqueFd> rewritten = openForRewrite(path_);
    if (!rewritten) return Error{rewritten.error()};
    fd_ = std::move(*rewritten);
    inPlace_ = true;
    return {};
}

Status FileReplacement::write(std::string_view bytes) {
    if (!writeAll(fd_.get(), bytes)) return Error{describeFault("write", writtenFile(), errno)};
    return {};
}

Status FileReplacement::flush() {
    if (Status synced = syncFile(fd_, writtenFile()); !synced) return synced;
    return closeFd(fd_, writtenFile());
}

Status FileReplacement::replace() {
    if (inPlace_) {
        placed_ = true;
        return {};
    }
    Status replaced = replaceFile(tempPath_, path_);
    if (replaced) {
        placed_ = true;
        removeLeftovers();
    }
    return replaced;
}

void FileReplacement::removeLeftovers() const {
    std::filesystem::path directory = path_.parent_path();
    if (directory.empty()) directory = ".";
    const std::string name = pathText(path_.filename());
    removeTemporaryLeftovers(directory,
                             [&](std::string_view entry) { return temporaryFileOwner(entry, name); });
}

// Only files of processes that are gone: a second instance saving into the same directory at the
// same moment keeps its temporary file. A pid that the system has given to another process since
// keeps the leftover until a later save; that costs only the space.
void removeTemporaryLeftovers(const std::filesystem::path& directory,
                              const std::function<std::optional<int>(std::string_view)>& ownerOf) {
    const int self = currentProcessId();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::optional<int> owner = ownerOf(pathText(it->path().filename()));
        if (!owner || *owner == self || processIsRunning(*owner)) continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != std::filesystem::file_type::regular) continue;
        removeFile(it->path());
    }
}

std::optional<int> temporaryFileOwner(std::string_view entryName, std::string_view fileName) {
    if (!entryName.starts_with(fileName)) return std::nullopt;
    std::string_view rest = entryName.substr(fileName.size());
    if (!rest.starts_with(".tmp-")) return std::nullopt;
    rest.remove_prefix(5);
    auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return std::nullopt;
    int pid = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc{} || end != rest.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace skinprofit
