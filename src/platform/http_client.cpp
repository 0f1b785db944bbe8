/*
 * Holds a cookie store for each client and answers get with a fixed error, so the response keeps
 * status 0 and an empty body.
 */
#include "platform/http_client.h"

// Placeholder until the libcurl client lands: every request fails.
namespace skinprofit {

struct HttpClient::Impl {
    std::unique_ptr<CookieStore> store = std::make_unique<CookieStore>();
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::get(std::string_view, const HeaderMap&) {
    HttpResponse response;
    response.error = "http client not available";
    return response;
}

// Destroys the previous store, so a reference taken earlier from cookieStore() must not be used
// afterwards.
void HttpClient::setCookieStore(std::unique_ptr<CookieStore> store) { impl_->store = std::move(store); }
CookieStore& HttpClient::cookieStore() { return *impl_->store; }
bool HttpClient::setProxy(std::string_view) { return false; }

}  // namespace skinprofit
