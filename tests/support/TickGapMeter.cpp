#include "TickGapMeter.h"

#include <algorithm>

namespace testsupport {

TickGapMeter::TickGapMeter()
{
    clock_.start();
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        longest_ = std::max(longest_, clock_.elapsed() - last_);
        last_ = clock_.elapsed();
    });
    ticker_.start();
}

qint64 TickGapMeter::longestGapMs() const
{
    return std::max(longest_, clock_.elapsed() - last_);
}

} // namespace testsupport
