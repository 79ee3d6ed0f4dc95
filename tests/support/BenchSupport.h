// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace testsupport {

// `count` distinct 300x300 PNG covers written into `folder`, as file:// URLs (more than the artwork cache
// holds, for a benchmark in which every change reads and decodes a file).
std::vector<QString> writeCovers(const QString& folder, int count);

// Runs the event loop until `done` (false after `timeoutMs`). It wakes on every event instead of polling as
// QTest::qWaitFor does (which sleeps up to 10 ms between looks), so a latency read when it returns is the
// moment the awaited thing happened.
bool waitForEvents(const std::function<bool()>& done, int timeoutMs);

// The median, 99th percentile and largest of `values` (all 0 when there are none).
struct Percentiles {
    double median = 0, p99 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> values);

} // namespace testsupport
