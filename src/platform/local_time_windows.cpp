/*
 * Reads local time and its UTC offset through the Windows C runtime.
 */
#include <time.h>

#include "platform/local_time.h"

namespace skinprofit {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

long utcOffsetSeconds(const std::tm& local) {
    long westOfUtc = 0;
    _get_timezone(&westOfUtc);
    // The runtime counts seconds west, so the sign flips: -3600 becomes +3600.
    return -westOfUtc + (local.tm_isdst > 0 ? 3600 : 0);
}

}  // namespace skinprofit
