#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace testsupport {

// Ticks a 10 ms timer on this thread from construction on and keeps the longest gap between two ticks (and
// up to now): how long the event loop was held.
class TickGapMeter {
public:
    TickGapMeter();
    qint64 longestGapMs() const;

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    QTimer ticker_;
};

} // namespace testsupport
