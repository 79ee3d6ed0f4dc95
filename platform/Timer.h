// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// A timer on the main run loop. While valid it holds its target; invalidating it (or a one-shot timer
// firing) releases the target and the action.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;

    Timer(double interval, std::shared_ptr<void> target, Action action, bool repeats);
    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Makes a timer and schedules it on the installed run loop; the run loop holds it while it is valid.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(
        double seconds, std::shared_ptr<void> target, Action action, bool repeats);

    double timeInterval() const noexcept { return interval_; }
    bool repeats() const noexcept { return repeats_; }
    bool isValid() const;
    std::shared_ptr<void> target() const;

    // Stops the timer for good. Safe to call more than once, and from its own action.
    void invalidate();

    // Called by the run loop when the timer is due: runs the action at a dispatch boundary, then a one-shot
    // timer invalidates itself.
    void fire();

protected:
    // Lets a backend drop its schedule when the timer is invalidated.
    virtual void unschedule() { }

private:
    const double interval_;
    const bool repeats_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    std::shared_ptr<void> target_;
    std::shared_ptr<Action> action_;
};

// The main thread's run loop: timers and delayed tasks.
class RunLoop {
public:
    virtual ~RunLoop() = default;
    virtual std::shared_ptr<Timer> scheduleTimer(
        double seconds, std::shared_ptr<void> target, Timer::Action action, bool repeats)
        = 0;
    virtual void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task) = 0;
};

// Runs `task` once on the main queue, `nanoseconds` from now.
void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task);

} // namespace platform
