#include "platform/net/transfer_error.h"

#include <curl/curl.h>

namespace skinprofit {

TransferErrorKind curlErrorKind(int curlCode, bool beforeProxyTunnel, bool answeredBefore) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT: return TransferErrorKind::Timeout;

        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return TransferErrorKind::Tls;

        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY: return TransferErrorKind::Proxy;

        case CURLE_TOO_MANY_REDIRECTS: return TransferErrorKind::TooManyRedirects;

        case CURLE_FILESIZE_EXCEEDED: return TransferErrorKind::TooLarge;

        // libcurl says the same for a name unknown to DNS and for no DNS at all; whether any site
        // answered this process tells them apart.
        case CURLE_COULDNT_RESOLVE_HOST:
            if (beforeProxyTunnel) return TransferErrorKind::Proxy;
            return answeredBefore ? TransferErrorKind::HostNotFound : TransferErrorKind::NoNetwork;

        // Until the tunnel is open, the only peer is the proxy.
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return beforeProxyTunnel ? TransferErrorKind::Proxy : TransferErrorKind::Connection;

        default: return TransferErrorKind::Other;
    }
}

}  // namespace skinprofit
