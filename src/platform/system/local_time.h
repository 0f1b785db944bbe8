// Local-time texts.
#pragma once

#include <ctime>
#include <string>

namespace skinprofit {

// "2023-05-19 15:04:05" in the local time zone.
std::string formatLocalDateTime(std::time_t t);
// "2023-05-19T15:04:05+08:00" (or "...Z" when the local offset is zero), as the log writes it.
std::string formatLogTime(std::time_t t);
// Local broken-down time, and the offset from UTC of such a time (local_time_posix.cpp,
// local_time_windows.cpp).
std::tm localTime(std::time_t t);
long utcOffsetSeconds(const std::tm& local);

}  // namespace skinprofit
