#include "platform/Timer.h"
#include "platform/DispatchBoundary.h"

namespace platform {

Timer::Timer(double interval, std::shared_ptr<void> target, Action action, bool repeats)
    : interval_(interval)
    , repeats_(repeats)
    , target_(std::move(target))
    , action_(std::make_shared<Action>(std::move(action)))
{
}

bool Timer::isValid() const
{
    std::lock_guard lock(mutex_);
    return valid_;
}

std::shared_ptr<void> Timer::target() const
{
    std::lock_guard lock(mutex_);
    return target_;
}

void Timer::invalidate()
{
    std::shared_ptr<void> target;
    std::shared_ptr<Action> action;
    {
        std::lock_guard lock(mutex_);
        if (!valid_)
            return;
        valid_ = false;
        target.swap(target_);
        action.swap(action_);
    }
    unschedule();
    // The target and the action are released here, outside the guard: releasing them may run destructors
    // that touch this timer again.
}

void Timer::fire()
{
    // Keep the timer, its target and its action alive while the action runs, even if it invalidates us.
    const auto self = shared_from_this();
    std::shared_ptr<void> target;
    std::shared_ptr<Action> action;
    {
        std::lock_guard lock(mutex_);
        if (!valid_)
            return;
        target = target_;
        action = action_;
    }
    runAtDispatchBoundary("timer", [&] { (*action)(*this); });
    if (!repeats_)
        invalidate();
}

} // namespace platform
