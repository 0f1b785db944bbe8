#include "platform/replace_file.h"

#include <cerrno>

namespace skinprofit {

FileReplacement::FileReplacement(std::filesystem::path path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    fd_.reset();
    if (!tempPath_.empty() && !placed_) removeFile(tempPath_);
    tempPath_.clear();
}

Status FileReplacement::create() {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = path_;
        candidate += ".tmp-" + std::to_string(currentProcessId()) + "-" + std::to_string(++counter);
        Result<std::optional<UniqueFd>> created = createNewFile(candidate, path_);
        if (!created) return Error{created.error()};
        if (!created->has_value()) continue;  // taken: try the next name
        fd_ = std::move(**created);
        tempPath_ = std::move(candidate);
        // A saved file keeps the permissions the old one had, as rewriting it in place would.
        if (Status copied = copyPermissions(path_, fd_, path_); !copied) {
            discard();
            return copied;
        }
        return {};
    }
    return Error{describeFault("open", path_, EEXIST)};
}

Status FileReplacement::write(std::string_view bytes) {
    if (!writeAll(fd_.get(), bytes)) return Error{describeFault("write", path_, errno)};
    return {};
}

Status FileReplacement::flush() {
    if (Status synced = syncFile(fd_, path_); !synced) return synced;
    return closeFd(fd_, path_);
}

Status FileReplacement::replace() {
    Status replaced = replaceFile(tempPath_, path_);
    if (replaced) placed_ = true;
    return replaced;
}

}  // namespace skinprofit
