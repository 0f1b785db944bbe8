/*
 * Takes local broken-down time and its UTC offset from the C library.
 */
#include "platform/system/local_time.h"

namespace skinprofit {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

long utcOffsetSeconds(const std::tm& local) { return local.tm_gmtoff; }

}  // namespace skinprofit
