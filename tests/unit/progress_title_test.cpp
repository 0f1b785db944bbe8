// The progress in the console window's title: the texts and the time left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "progress_title.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressTitle, HoursMinutesSeconds) {
    struct Case {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},    {59, "0:00:59"},   {60, "0:01:00"},     {3599, "0:59:59"},
        {3600, "1:00:00"}, {5025, "1:23:45"}, {36000, "10:00:00"}, {360000 + 61, "100:01:01"},
        {-5, "0:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(hoursMinutesSeconds(seconds(c.seconds)), c.text) << c.seconds;
}

TEST(ProgressTitle, InventoryItemOfTotalAndTheTimeLeft) {
    struct Case {
        std::int64_t n, total;
        long long elapsedMs;
        const char* title;
    } cases[] = {
        // The first item has no mean yet.
        {1, 2000, 0, "skinprofit · 库存 第 1/2000 件"},
        {1, 2000, 5000, "skinprofit · 库存 第 1/2000 件"},
        // One item done in 3 s, 1999 left (this one among them).
        {2, 2000, 3000, "skinprofit · 库存 第 2/2000 件 · 约剩 1:39:57"},
        // 10 done in 35 s: 3.5 s each, 1990 left.
        {11, 2000, 35000, "skinprofit · 库存 第 11/2000 件 · 约剩 1:56:05"},
        // The last item: only itself left.
        {2000, 2000, 1999 * 3000LL, "skinprofit · 库存 第 2000/2000 件 · 约剩 0:00:03"},
        // To the nearest second: 2 done in 1.001 s, 1 left: 0.5005 s.
        {3, 3, 1001, "skinprofit · 库存 第 3/3 件 · 约剩 0:00:01"},
        {3, 3, 999, "skinprofit · 库存 第 3/3 件 · 约剩 0:00:00"},
        // Items from the caches cost no time.
        {5, 8, 0, "skinprofit · 库存 第 5/8 件 · 约剩 0:00:00"},
        // An inventory that grew during the scan, or a reply without a count.
        {7, 5, 6000, "skinprofit · 库存 第 7/7 件 · 约剩 0:00:01"},
        {2, 0, 3000, "skinprofit · 库存 第 2/2 件 · 约剩 0:00:03"},
        // A clock put back gives no negative time; an absurd count no overflow.
        {2, 3, -4000, "skinprofit · 库存 第 2/3 件 · 约剩 0:00:00"},
        {2, 9223372036854775807LL, 3000,
         "skinprofit · 库存 第 2/9223372036854775807 件 · 约剩 277777777777:46:40"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inventoryTitle(c.n, c.total, milliseconds(c.elapsedMs)), c.title) << c.n << "/" << c.total;
}

TEST(ProgressTitle, HistoryPageOfPagesRoundedUp) {
    struct Case {
        std::int64_t page, totalCount;
        const char* title;
    } cases[] = {
        {1, 250, "skinprofit · Steam 购买记录 第 1/3 页"},
        {3, 250, "skinprofit · Steam 购买记录 第 3/3 页"},
        {1, 100, "skinprofit · Steam 购买记录 第 1/1 页"},
        {1, 101, "skinprofit · Steam 购买记录 第 1/2 页"},
        {1, 1, "skinprofit · Steam 购买记录 第 1/1 页"},
        // No purchases, or fewer than the pages already read: never fewer pages than the page shown.
        {1, 0, "skinprofit · Steam 购买记录 第 1/1 页"},
        {1, -3, "skinprofit · Steam 购买记录 第 1/1 页"},
        {4, 250, "skinprofit · Steam 购买记录 第 4/4 页"},
        {1, 9223372036854775807LL, "skinprofit · Steam 购买记录 第 1/92233720368547759 页"},
    };
    for (const Case& c : cases) EXPECT_EQ(historyTitle(c.page, c.totalCount, 100), c.title) << c.totalCount;
}

// The mean runs from the moment the first item began, on the program's clock.
TEST(ProgressTitle, InventoryProgressTimesItemsFromTheFirst) {
    testing::TestClock clock(1684479845);
    testing::TitleCapture titles;
    InventoryProgress progress;
    progress.itemBegins(4);
    clock.sleepFor(seconds(3));
    progress.itemBegins(4);
    clock.sleepFor(seconds(5));
    progress.itemBegins(5);  // a later page counts one more
    progress.itemBegins(5);
    EXPECT_EQ(titles.titles(), (std::vector<std::string>{
                                   "skinprofit · 库存 第 1/4 件",
                                   "skinprofit · 库存 第 2/4 件 · 约剩 0:00:09",
                                   "skinprofit · 库存 第 3/5 件 · 约剩 0:00:12",
                                   "skinprofit · 库存 第 4/5 件 · 约剩 0:00:05",
                               }));
    EXPECT_EQ(titles.restores(), 0);
}

}  // namespace
}  // namespace skinprofit
