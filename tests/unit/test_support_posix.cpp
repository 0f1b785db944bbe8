// The POSIX side of test_support.h.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "test_support.h"

namespace skinprofit::testing {

// mkdtemp overwrites the six X characters of its argument in place, so the pattern is a mutable
// string that holds the finished path afterwards.
std::filesystem::path makeScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skinprofit-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void setEnvironment(const char* name, const char* value) {
    // A null value removes the variable; an empty string leaves it set but empty.
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

void applyTimeZone() { ::tzset(); }

bool descriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace skinprofit::testing
