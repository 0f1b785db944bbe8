#include "fetch.h"

#include "platform/system/console.h"

namespace skinprofit {

Result<HttpResponse, TransferError> fetch(HttpClient& client, std::string_view url,
                                          const HeaderMap& headers) {
    Result<HttpResponse, TransferError> response = client.get(url, headers);
    for (const std::string& warning : client.takeWarnings()) printStandardError(warning + "\n");
    return response;
}

}  // namespace skinprofit
