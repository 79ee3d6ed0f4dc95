// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Timer.h"

#include <QObject>

#include <memory>
#include <vector>

namespace platform::qt {

// Timers and delayed tasks on QTimer, on the thread that made the run loop (the GUI thread).
class QtRunLoop final : public platform::RunLoop {
public:
    QtRunLoop();
    // Stops every timer still scheduled, so that their targets are released with the loop.
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    std::shared_ptr<platform::Timer> scheduleTimer(
        double seconds, std::shared_ptr<void> target, platform::Timer::Action action, bool repeats) override;
    void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task) override;

    // Whole milliseconds for QTimer, rounded up so that nothing runs before its time.
    static int millisecondsForSeconds(double seconds);
    static int millisecondsForNanoseconds(std::int64_t nanoseconds);

private:
    QObject context_; // parent of the QTimer of every timer and every delayed task
    std::vector<std::weak_ptr<platform::Timer>> timers_;
};

} // namespace platform::qt
