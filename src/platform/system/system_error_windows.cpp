/*
 * Asks Windows for the text of an error code, with "error " and the number as the fallback when it
 * gives none.
 */
#include <windows.h>

#include "platform/system/system_error.h"
#include "platform/text/utf16.h"

namespace skinprofit {

std::string windowsErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length > 0 ? narrow(std::wstring_view(text, length)) : "error " + std::to_string(error);
    // FormatMessageW allocated this buffer, so LocalFree has to release it, and only after
    // narrow() has read it.
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace skinprofit
