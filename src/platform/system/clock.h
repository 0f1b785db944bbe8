// The one road to the time of day and to pauses, so that tests can replace both.
#pragma once

#include <chrono>

namespace skinprofit {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::seconds duration) = 0;
};

// The clock in use: the system clock unless a test installed another.
Clock& appClock();
// Installs a clock (tests); nullptr puts the system clock back. The caller keeps ownership.
void setAppClock(Clock* clock);

// Current Unix time in whole seconds, from appClock().
long long unixSeconds();

}  // namespace skinprofit
