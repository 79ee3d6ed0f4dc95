#include "platform/qt/QtRunLoop.h"

#include "platform/DispatchBoundary.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::qt {

namespace {

// A platform timer driven by a QTimer. The QTimer's connection holds the platform timer while it is scheduled;
// invalidating it stops the QTimer and lets it go on the next turn of the loop (the timer may be firing now).
class QtTimer final : public platform::Timer {
public:
    QtTimer(double interval, std::shared_ptr<void> target, Action action, bool repeats)
        : platform::Timer(interval, std::move(target), std::move(action), repeats)
    {
    }

    void attach(QTimer* timer) { timer_ = timer; }

protected:
    void unschedule() override
    {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }

private:
    QPointer<QTimer> timer_;
};

} // namespace

QtRunLoop::QtRunLoop() = default;

QtRunLoop::~QtRunLoop()
{
    for (const auto& weak : timers_)
        if (const auto timer = weak.lock())
            timer->invalidate();
}

int QtRunLoop::millisecondsForSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    const double milliseconds = std::ceil(seconds * 1000.0);
    if (milliseconds >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(milliseconds);
}

int QtRunLoop::millisecondsForNanoseconds(std::int64_t nanoseconds)
{
    if (nanoseconds <= 0)
        return 0;
    const std::int64_t milliseconds = nanoseconds / 1000000 + (nanoseconds % 1000000 != 0 ? 1 : 0);
    return static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max()));
}

std::shared_ptr<platform::Timer> QtRunLoop::scheduleTimer(
    double seconds, std::shared_ptr<void> target, platform::Timer::Action action, bool repeats)
{
    auto timer = std::make_shared<QtTimer>(seconds, std::move(target), std::move(action), repeats);
    auto* qtimer = new QTimer(&context_);
    qtimer->setTimerType(Qt::PreciseTimer);
    qtimer->setSingleShot(!repeats);
    // A repeating timer of no interval would spin the loop; one millisecond is the shortest period.
    qtimer->setInterval(std::max(millisecondsForSeconds(seconds), repeats ? 1 : 0));
    QObject::connect(qtimer, &QTimer::timeout, qtimer, [timer] { timer->fire(); });
    timer->attach(qtimer);
    qtimer->start();

    std::erase_if(timers_, [](const std::weak_ptr<platform::Timer>& weak) { return weak.expired(); });
    timers_.push_back(timer);
    return timer;
}

void QtRunLoop::dispatchAfter(std::int64_t nanoseconds, std::function<void()> task)
{
    // A QTimer of our own rather than QTimer::singleShot: Qt keeps a single shot's functor until the event
    // dispatcher goes, long after this loop, so a task not run yet would hold what it captured (the
    // application's delegate and its Qt objects) past the application object. A child of the context goes
    // with the loop.
    auto* qtimer = new QTimer(&context_);
    qtimer->setTimerType(Qt::PreciseTimer);
    qtimer->setSingleShot(true);
    qtimer->setInterval(millisecondsForNanoseconds(nanoseconds));
    QObject::connect(qtimer, &QTimer::timeout, qtimer, [qtimer, task = std::move(task)] {
        qtimer->deleteLater();
        platform::runAtDispatchBoundary("delayed task", task);
    });
    qtimer->start();
}

} // namespace platform::qt
