// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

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
    // Of the longest gap between two ticks: how long the thread ran on a core, and how long it was ready
    // but waited for one (the kernel's schedstat; the rest it slept or was blocked). -1 where not known.
    qint64 longestGapRunningMs() const { return longestRunningNs_ < 0 ? -1 : longestRunningNs_ / 1'000'000; }
    qint64 longestGapQueuedMs() const { return longestQueuedNs_ < 0 ? -1 : longestQueuedNs_ / 1'000'000; }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastRunningNs_ = -1;
    qint64 lastQueuedNs_ = -1;
    qint64 longestRunningNs_ = -1;
    qint64 longestQueuedNs_ = -1;
    QTimer ticker_;
};

} // namespace testsupport
