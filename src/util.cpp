#include "util.h"

#include <cstdio>

#include "platform/console.h"

namespace skinprofit {

void waitExit() { throw RunEnded{}; }

int performExitWait() {
    print("请按任意键退出(此操作会同时关闭程序)\n");
    // TODO(run frame): skip the Unicode white space other than line feed, character by character.
    std::getchar();
    return 0;
}

}  // namespace skinprofit
