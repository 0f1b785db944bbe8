#include "platform/cookie_store.h"

// Implemented by the cookie-store work; these placeholders keep the library linkable meanwhile.
namespace skinprofit {

void CookieStore::setCookies(std::string_view, const std::vector<Cookie>&, std::time_t) {}
std::vector<Cookie> CookieStore::cookiesFor(std::string_view, std::time_t) const { return {}; }
std::string CookieStore::cookieHeader(std::string_view, std::time_t) const { return {}; }
void CookieStore::learnFromResponse(std::string_view, const std::vector<std::string>&, std::time_t) {}
std::optional<Cookie> CookieStore::parseSetCookie(std::string_view) { return std::nullopt; }

}  // namespace skinprofit
