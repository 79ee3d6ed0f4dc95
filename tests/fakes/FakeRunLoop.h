// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fakes {

// A run loop whose clock only moves when a test says so.
class FakeRunLoop final : public platform::RunLoop {
public:
    struct ScheduledTimer {
        std::shared_ptr<platform::Timer> timer;
        double due; // seconds on this loop's clock
    };
    struct DelayedTask {
        std::int64_t nanoseconds;
        std::function<void()> task;
        bool ran = false;
    };

    std::shared_ptr<platform::Timer> scheduleTimer(
        double seconds, std::shared_ptr<void> target, platform::Timer::Action action, bool repeats) override;
    void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task) override;

    // Moves the clock forward, firing every valid timer that falls due on the way, in time order.
    void advance(double seconds);
    // Runs every delayed task not run yet (the clock is not moved).
    void runDelayedTasks();

    double now() const { return now_; }
    // Every timer ever scheduled here, valid or not, in scheduling order.
    std::vector<ScheduledTimer> timers;
    std::vector<DelayedTask> delayedTasks;

private:
    double now_ = 0;
};

} // namespace fakes
