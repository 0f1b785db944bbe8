#include <time.h>

#include "platform/system/local_time.h"

namespace skinprofit {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

long utcOffsetSeconds(const std::tm& local) {
    // The runtime's own zone (TZ, else the system's), as localtime_s used it; msvcrt.dll has no
    // _get_timezone.
    _tzset();
    long westOfUtc = _timezone;
    return -westOfUtc + (local.tm_isdst > 0 ? 3600 : 0);
}

}  // namespace skinprofit
