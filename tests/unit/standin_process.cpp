/*
 * Starts a Python script as a child process that plays the remote sites, and controls it through
 * request paths of its own. The constructor reads one line of JSON from the child's output and
 * keeps it, and the later calls look up the site origins there. The child runs until its input
 * closes, so the object holds the write end of that pipe and the destructor closes it. A gtest
 * listener clears queued replies after each test, but does nothing if no test started the child.
 */
#include "standin_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <stdexcept>

#include <curl/curl.h>

#include "platform/net/http_client.h"
#include "settings.h"

extern char** environ;

namespace skinprofit::testing {

namespace {

// A client of its own, so that reading the records leaves the product's clients untouched.
HttpClient& controlClient() {
    static HttpClient client;
    return client;
}

StandIn* startedSites = nullptr;

std::string queryEscape(const std::string& text) {
    // Curl takes a length of 0 as a request to measure the text with strlen, which still gives an
    // empty result for an empty string.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return out;
}

}  // namespace

StandIn& StandIn::shared() {
    static StandIn instance;
    startedSites = &instance;
    return instance;
}

StandIn* StandIn::running() { return startedSites; }

namespace {

// Replies a test queued on the stand-in sites and did not use do not reach the next test.
class DropQueuedReplies final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (StandIn* sites = StandIn::running()) sites->clearQueuedReplies();
    }
};

// The constant exists for the lambda's side effect: static initialisation adds the listener before
// the tests run. The listener list owns the object and deletes it.
[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropQueuedReplies);
    return true;
}();

}  // namespace

StandIn::StandIn() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    std::string script = std::string(SKINPROFIT_SOURCE_DIR) + "/tests/e2e/standin.py";
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string certDir = std::string(SKINPROFIT_BINARY_DIR) + "/standin-certs";
    const char* argv[] = {
        python,   script.c_str(), "--until-stdin-closes", "--proxy",       "--slow-proxy", "12",
        "--data", "demo",         "--cert-dir",           certDir.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // If the child kept this write end of its own input pipe, it would not see end of file when
    // the parent closes its copy.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, python, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With the parent's copy of the write end closed, the read loop below gets end of file if the
    // child dies before writing its line, instead of blocking.
    close(fromChild[1]);
    if (rc != 0) throw std::runtime_error("cannot start the stand-in sites");
    pid_ = pid;
    stdinFd_ = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fromChild[0]);
    info_ = nlohmann::json::parse(line);
    proxyUrl_ = info_["proxy"].get<std::string>();
    slowProxyUrl_ = info_["slow_proxy"].get<std::string>();
    setenv("SSL_CERT_FILE", info_["ca"].get<std::string>().c_str(), 1);
    // The settings were read before the variable was set; later resets read it themselves.
    extraCaFile = info_["ca"].get<std::string>();
    setTrustedCertificates({caBundleFile, extraCaFile});
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
                             "ALL_PROXY", "all_proxy"}) {
        unsetenv(name);
    }
}

StandIn::~StandIn() {
    // The close has to come before waitpid: the child is waiting for end of input, so the other
    // order would block here.
    if (stdinFd_ >= 0) close(stdinFd_);  // the stand-in ends when its input closes
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

const std::string& StandIn::origin(const std::string& site) const {
    // The const lookup inserts nothing, so the site must be one of the names the child reported.
    return info_["origins"][site].get_ref<const std::string&>();
}

nlohmann::json StandIn::requests(const std::string& site, const std::string& path) const {
    Result<HttpResponse, TransferError> response = controlClient().get(origin(site) + "/__standin/requests");
    if (!response || response->status != 200) {
        throw std::runtime_error("cannot read the stand-in records: " + (response ? "" : response.error()));
    }
    nlohmann::json all = nlohmann::json::parse(response->body);
    if (path.empty()) return all;
    nlohmann::json matching = nlohmann::json::array();
    // Filtering keeps the order of the reply, which last() relies on when it takes the final
    // element as the latest request.
    for (auto& request : all) {
        if (request["path"] == path) matching.push_back(request);
    }
    return matching;
}

nlohmann::json StandIn::last(const std::string& site, const std::string& path) const {
    nlohmann::json matching = requests(site, path);
    if (matching.empty()) {
        ADD_FAILURE() << "no request to " << site << " " << path;
        // ADD_FAILURE does not stop the test, so the caller gets a record with an empty header
        // list, for which recordedHeader() returns "<absent>".
        return {{"headers", nlohmann::json::array()}, {"cookies", nlohmann::json::object()}, {"target", ""}};
    }
    return matching.back();
}

void StandIn::queueReply(const std::string& site, const std::string& path, const QueuedReply& reply) const {
    Result<HttpResponse, TransferError> response =
        controlClient().get(origin(site) + "/__standin/queue?path=" + queryEscape(path) +
                            "&status=" + std::to_string(reply.status) + "&body=" + queryEscape(reply.body) +
                            "&type=" + queryEscape(reply.contentType));
    if (!response || response->status != 200) {
        throw std::runtime_error("cannot queue a stand-in reply: " + (response ? "" : response.error()));
    }
}

void StandIn::clearQueuedReplies() const {
    for (const char* site : {"buff", "steam", "float", "plain"})
        (void)controlClient().get(origin(site) + "/__standin/clear");
}

std::vector<std::string> StandIn::proxyTargets() const {
    HttpResponse response = controlClient().get(origin("buff") + "/__standin/proxy").valueOr({});
    nlohmann::json targets = nlohmann::json::parse(response.body);
    return targets.get<std::vector<std::string>>();
}

std::string recordedHeader(const nlohmann::json& request, const std::string& name) {
    // Headers are stored as name and value pairs; when a name is repeated, the first one wins.
    for (const auto& header : request["headers"]) {
        if (strcasecmp(header[0].get<std::string>().c_str(), name.c_str()) == 0)
            return header[1].get<std::string>();
    }
    return "<absent>";
}

}  // namespace skinprofit::testing
