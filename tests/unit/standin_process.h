// The stand-in sites (tests/e2e/standin.py) as a subprocess of the unit tests, shared by every test
// of one test process. Starting it points SSL_CERT_FILE (and the clients' trust) at its test CA
// and clears the proxy variables, so it must happen before any client's first request. Its
// certificates are made once per build directory, not once per test process.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace skinprofit::testing {

class StandIn {
public:
    static StandIn& shared();
    // The shared sites if a test of this process started them, else nullptr.
    static StandIn* running();

    // "https://buff.163.localhost:PORT" etc. for "buff", "steam", "float"; "plain" is plain http.
    const std::string& origin(const std::string& site) const;
    // A CONNECT proxy on loopback ("http://127.0.0.1:PORT") that maps *.localhost to 127.0.0.1.
    const std::string& proxyUrl() const { return proxyUrl_; }
    // Another such proxy that answers each CONNECT 12 seconds after the tunnel is up.
    const std::string& slowProxyUrl() const { return slowProxyUrl_; }
    // "host:port" targets that went through the proxy so far.
    std::vector<std::string> proxyTargets() const;

    // Every request the site has recorded, as JSON objects (method, target, path, query, headers,
    // cookies, time, peer_port), optionally only those to `path`.
    nlohmann::json requests(const std::string& site, const std::string& path = {}) const;
    // The latest of those; a test failure and an empty record when there is none.
    nlohmann::json last(const std::string& site, const std::string& path) const;

    // Queues one reply for the next request to `path` on `site`, ahead of its routes. Replies that
    // a test leaves unused are dropped when the test ends.
    struct QueuedReply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
    };
    void queueReply(const std::string& site, const std::string& path, const QueuedReply& reply) const;
    void clearQueuedReplies() const;

    ~StandIn();

private:
    StandIn();
    nlohmann::json info_;
    std::string proxyUrl_;
    std::string slowProxyUrl_;
    int pid_ = -1;
    int stdinFd_ = -1;
};

// The value of header `name` (case-insensitive) in a recorded request, or "<absent>".
std::string recordedHeader(const nlohmann::json& request, const std::string& name);

}  // namespace skinprofit::testing
