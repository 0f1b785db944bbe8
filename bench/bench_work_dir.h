// A scratch working directory for a benchmark that writes the cache files: made under the system's
// temporary directory, entered, and removed with its contents afterwards; the console is captured
// meanwhile, so that the files' messages do not mix with the figures.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/system/console.h"

namespace skinprofit::bench {

class ScratchWorkDir {
public:
    // `prefix` names the directory ("<prefix>-XXXXXX").
    explicit ScratchWorkDir(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        dir_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(dir_);
        captureConsole(&console_);
    }
    ~ScratchWorkDir() {
        captureConsole(nullptr);
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    ScratchWorkDir(const ScratchWorkDir&) = delete;
    ScratchWorkDir& operator=(const ScratchWorkDir&) = delete;

private:
    std::filesystem::path old_ = std::filesystem::current_path();
    std::filesystem::path dir_;
    std::string console_;
};

}  // namespace skinprofit::bench
