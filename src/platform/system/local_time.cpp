/*
 * Turns Unix times into local date texts, by way of localTime() and utcOffsetSeconds(), which each
 * platform defines for itself.
 */
#include "platform/system/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace skinprofit {

std::string formatLocalDateTime(std::time_t t) {
    std::tm tm = localTime(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string formatLogTime(std::time_t t) {
    std::tm tm = localTime(t);
    long offsetSeconds = utcOffsetSeconds(tm);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (offsetSeconds == 0) {
        std::snprintf(text + n, sizeof text - n, "Z");
    } else {
        // The sign is printed apart, so the division works on the magnitude: -12600 gives 210
        // minutes and the text "-03:30".
        long minutes = std::labs(offsetSeconds) / 60;
        std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                      minutes % 60);
    }
    return text;
}

}  // namespace skinprofit
