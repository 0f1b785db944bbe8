// Reading the Steam API-key page as the account check does (HTML5 parse, tree for XPath, the three
// texts, the verdict), on the page as it comes and on pages nested deeper and deeper. Nesting stops
// at 512 levels in the parser, so the time grows with the size of the page, not its square.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "platform/text/html_document.h"
#include "steam.h"

namespace {

// An API-key page shaped like the real one, with `depth` nested <div> elements (each closed) before
// the key: 100,000 of them make 1.1 MB.
std::string apiKeyPage(int depth) {
    std::string page =
        "<!DOCTYPE html>\n<html class=\"responsive\"><head><title>Steam Community :: Steam Web API "
        "Key</title>"
        "<script>var g_steamID = \"76561198000000001\";</script></head><body class=\"flat_page\">\n"
        "<div id=\"global_header\"><div id=\"global_actions\"><span class=\"pulldown global_action_link\" "
        "id=\"account_pulldown\">测试昵称</span></div></div>\n<div class=\"responsive_page_content\">"
        "<span class=\"persona online\">test_account</span>\n<div id=\"mainContents\">";
    page.reserve(page.size() + 11 * static_cast<std::size_t>(depth) + 400);
    for (int i = 0; i < depth; ++i) page += "<div>";
    for (int i = 0; i < depth; ++i) page += "</div>";
    page +=
        "<h2>Steam Web API Key</h2>\n<div id=\"bodyContents_ex\"><h2>Your Steam Web API Key</h2>\n"
        "<p>Key: 0123456789ABCDEF0123456789ABCDEF</p>\n<p>Domain Name: localhost</p>\n"
        "</div></div></div></body></html>\n";
    return page;
}

void BM_JudgeApiKeyPage(benchmark::State& state) {
    const std::string page = apiKeyPage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        skinprofit::ApiKeyVerdict verdict = skinprofit::judgeApiKeyPage(page);
        if (!verdict.passed) throw std::runtime_error("the key was not found");
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_JudgeApiKeyPage)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parse alone (HTML5 tree and its conversion into the XPath tree).
void BM_ParseHtml(benchmark::State& state) {
    const std::string page = apiKeyPage(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(skinprofit::parseHtml(page));
}
BENCHMARK(BM_ParseHtml)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
