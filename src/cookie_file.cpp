#include "cookie_file.h"

#include <cstdio>
#include <memory>

namespace skinprofit {

std::string readWholeFile(const char* name) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name, "rb"), &std::fclose);
    if (!file) return {};
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    // A read error (a directory, a device failure) counts as an unreadable file.
    if (std::ferror(file.get())) return {};
    return text;
}

std::vector<JsonValue> cookieObjects(std::string_view text) {
    JsonValue value = parseJson(text);
    if (!value.exists() || value.isNull()) return {};
    if (value.isArray()) return value.elements();
    return {value};
}

}  // namespace skinprofit
