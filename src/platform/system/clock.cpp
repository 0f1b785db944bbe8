/*
 * Time and pauses go through one replaceable clock pointer, which starts at the built-in system
 * clock and is never null.
 */
#include "platform/system/clock.h"

#include <thread>

namespace skinprofit {

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::seconds duration) override { std::this_thread::sleep_for(duration); }
};

SystemClock systemClock;
Clock* currentClock = &systemClock;

}  // namespace

Clock& appClock() { return *currentClock; }

// The pointer is a plain global without a lock, so swap clocks while no other thread uses it.
void setAppClock(Clock* clock) { currentClock = clock != nullptr ? clock : &systemClock; }

long long unixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(appClock().now().time_since_epoch()).count();
}

}  // namespace skinprofit
