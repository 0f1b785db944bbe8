// The one test clock: stands at a chosen Unix time, records every sleep asked of it and moves on
// by it instead of sleeping. It is the program's clock (appClock()) while it exists.
#pragma once

#include <chrono>
#include <ctime>
#include <vector>

#include "platform/system/clock.h"

namespace skinprofit::testing {

class TestClock final : public Clock {
public:
    explicit TestClock(std::time_t start = 0)
        : current(std::chrono::system_clock::from_time_t(start)), previous_(&appClock()) {
        setAppClock(this);
    }
    ~TestClock() override { setAppClock(previous_); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    std::chrono::system_clock::time_point now() override { return current; }
    void sleepFor(std::chrono::seconds duration) override {
        sleeps.push_back(duration.count());
        current += duration;
    }

    std::chrono::system_clock::time_point current;
    std::vector<long long> sleeps;  // in seconds, in order

private:
    Clock* previous_;
};

}  // namespace skinprofit::testing
