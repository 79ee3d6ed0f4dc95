/*
 * Simulated time for tests: timers and delayed tasks wait in two vectors until the test asks for
 * them. advance() fires timers by due time and moves the clock; runDelayedTasks() ignores the
 * clock and the requested delays. Callbacks may schedule more work, so both loops index into
 * vectors that can grow under them.
 */
#include "tests/fakes/FakeRunLoop.h"

#include "platform/DispatchBoundary.h"

#include <limits>

namespace fakes {

std::shared_ptr<platform::Timer> FakeRunLoop::scheduleTimer(
    double seconds, std::shared_ptr<void> target, platform::Timer::Action action, bool repeats)
{
    auto timer = std::make_shared<platform::Timer>(seconds, std::move(target), std::move(action), repeats);
    timers.push_back({timer, now_ + seconds});
    return timer;
}

void FakeRunLoop::dispatchAfter(std::int64_t nanoseconds, std::function<void()> task)
{
    delayedTasks.push_back({nanoseconds, std::move(task)});
}

void FakeRunLoop::advance(double seconds)
{
    const double end = now_ + seconds;
    for (;;) {
        // Timers may schedule other timers while firing, so look afresh each time.
        std::size_t next = timers.size();
        double nextDue = std::numeric_limits<double>::infinity();
        // The strict comparison lets the timer scheduled first win a tie. With a repeating 2 s
        // timer, advance(5) from 0 fires at 2 and 4, then leaves the clock at 5 and the timer due
        // at 6.
        for (std::size_t i = 0; i < timers.size(); ++i)
            if (timers[i].timer->isValid() && timers[i].due <= end && timers[i].due < nextDue) {
                next = i;
                nextDue = timers[i].due;
            }
        if (next == timers.size())
            break;
        now_ = nextDue;
        const auto timer = timers[next].timer;
        // Set before firing, since the action may grow the vector or call advance() itself.
        // Infinity keeps a one-shot timer from being picked again.
        timers[next].due = timer->repeats() ? nextDue + timer->timeInterval() : std::numeric_limits<double>::infinity();
        timer->fire();
    }
    now_ = end;
}

void FakeRunLoop::runDelayedTasks()
{
    for (std::size_t i = 0; i < delayedTasks.size(); ++i) {
        if (delayedTasks[i].ran)
            continue;
        // Marked first, so a task that calls runDelayedTasks() is not run twice.
        delayedTasks[i].ran = true;
        auto task = delayedTasks[i].task; // the vector may grow while it runs
        platform::runAtDispatchBoundary("delayed task", task);
    }
}

} // namespace fakes
