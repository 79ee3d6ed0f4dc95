// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "TickGapMeter.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {

// This thread's time on a core and time waiting for one, in nanoseconds, as the kernel counts them.
bool readSchedstat(qint64& running, qint64& queued)
{
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    // On this way out neither argument has been written, so both keep the -1 that the two callers
    // put there, which stands for "not known".
    if (!file)
        return false;
    long long run = 0;
    long long wait = 0;
    const bool read = std::fscanf(file, "%lld %lld", &run, &wait) == 2;
    std::fclose(file);
    running = run;
    queued = wait;
    return read;
}

} // namespace

TickGapMeter::TickGapMeter()
{
    clock_.start();
    readSchedstat(lastRunningNs_, lastQueuedNs_);
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        const qint64 gap = clock_.elapsed() - last_;
        qint64 running = -1;
        qint64 queued = -1;
        // A difference needs two readings, this one and the one of the tick before.
        const bool known = readSchedstat(running, queued) && lastRunningNs_ >= 0;
        // Compared before longest_ is raised below, or the figures would never be taken. Of two
        // equally long gaps the first keeps its figures.
        if (gap > longest_) {
            longestRunningNs_ = known ? running - lastRunningNs_ : -1;
            longestQueuedNs_ = known ? queued - lastQueuedNs_ : -1;
        }
        longest_ = std::max(longest_, gap);
        last_ = clock_.elapsed();
        lastRunningNs_ = running;
        lastQueuedNs_ = queued;
    });
    ticker_.start();
}

qint64 TickGapMeter::longestGapMs() const
{
    // Counts the gap still open since the last tick, so a hold shows before the timer has fired
    // again.
    return std::max(longest_, clock_.elapsed() - last_);
}

} // namespace testsupport
