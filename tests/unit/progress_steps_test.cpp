// The steps that set the console window's title, against the stand-in sites (Linux build only:
// the stand-ins are spawned processes, and the exit wait reads a pipe as standard input).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "buff.h"
#include "run_state.h"
#include "settings.h"
#include "standin_process.h"
#include "steam.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

using testing::StandIn;

class ProgressSteps : public testing::RunStateTest {
protected:
    testing::TestClock clock_{1684479845};
    testing::ConsoleCapture console_;
    testing::TitleCapture titles_;
};

std::string historyPage(int totalCount) {
    return R"({"success": true, "total_count": )" + std::to_string(totalCount) +
           R"(, "start": 0, "pagesize": 100, "purchases": {}, "assets": {}})";
}

TEST_F(ProgressSteps, HistoryShowsEachPageOfTheTotal) {
    auto& sites = StandIn::shared();
    steamCommunityOrigin = sites.origin("steam");
    for (int i = 0; i < 3; ++i)
        sites.queueReply("steam", "/market/myhistory/render/", {200, historyPage(250)});
    steamHistory();
    EXPECT_EQ(titles_.titles(), (std::vector<std::string>{
                                    "skinprofit · Steam 购买记录 第 1/3 页",
                                    "skinprofit · Steam 购买记录 第 2/3 页",
                                    "skinprofit · Steam 购买记录 第 3/3 页",
                                }));
}

// Items ignored by their remark make no request: the scan is one page.
TEST_F(ProgressSteps, InventoryShowsEachItemOfTheTotal) {
    auto& sites = StandIn::shared();
    buffOrigin = sites.origin("buff");
    std::string items;
    for (int i = 1; i <= 3; ++i) {
        items += std::string(i > 1 ? "," : "") + R"({"assetid": ")" + std::to_string(i) +
                 R"(", "name": "x", "goods_id": 1, "asset_extra": {"remark": "忽略"}})";
    }
    sites.queueReply("buff", "/api/market/steam_inventory",
                     {200, R"({"code": "OK", "data": {"items": [)" + items + R"(], "total_count": 3}})"});
    buffInventory();
    EXPECT_EQ(titles_.titles(), (std::vector<std::string>{
                                    "skinprofit · 库存 第 1/3 件",
                                    "skinprofit · 库存 第 2/3 件 · 约剩 0:00:00",
                                    "skinprofit · 库存 第 3/3 件 · 约剩 0:00:00",
                                }));
}

// The exit wait puts back the title the run found, before it prompts.
TEST_F(ProgressSteps, ExitWaitPutsTheTitleBack) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    ::close(input[1]);
    const int savedStdin = ::dup(0);
    ::dup2(input[0], 0);
    ::close(input[0]);
    const int code = performExitWait();
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(titles_.restores(), 1);
    EXPECT_EQ(console_.text(), "请按任意键退出(此操作会同时关闭程序)\n");
}

}  // namespace
}  // namespace skinprofit
