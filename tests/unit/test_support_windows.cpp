// The Windows side of test_support.h.
#include <io.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include <random>
#include <string>

#include "test_support.h"

namespace skinprofit::testing {

// Windows has no mkdtemp: a random name, created only if it is new.
std::filesystem::path makeScratchDirectory() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("skinprofit-unit-" + std::to_string(random()));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    std::abort();
}

// _putenv_s changes the runtime's copy (getenv) and the process's (GetEnvironmentVariableW); an
// empty value removes the variable.
void setEnvironment(const char* name, const char* value) { ::_putenv_s(name, value != nullptr ? value : ""); }

void applyTimeZone() { ::_tzset(); }

bool descriptorIsOpen(int fd) { return ::_get_osfhandle(fd) != -1; }

}  // namespace skinprofit::testing
