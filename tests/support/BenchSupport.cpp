// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "BenchSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace testsupport {

std::vector<QString> writeCovers(const QString& folder, int count)
{
    std::vector<QString> covers;
    for (int i = 0; i < count; ++i) {
        QImage image(300, 300, QImage::Format_RGB32);
        // 37 shares no factor with 360, so hues repeat only after 360 covers: cover 10 gets 370 %
        // 360 = 10. The white square also moves one pixel right per cover.
        image.fill(QColor::fromHsv((i * 37) % 360, 180, 200));
        QPainter(&image).fillRect(20 + i, 20, 100, 100, Qt::white);
        const QString path = QDir(folder).filePath(QStringLiteral("cover-%1.png").arg(i));
        image.save(path, "PNG");
        covers.push_back(QUrl::fromLocalFile(path).toString());
    }
    return covers;
}

bool waitForEvents(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is looked at before the deadline, so something already done succeeds even with
    // a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

Percentiles percentiles(std::vector<double> values)
{
    // Without this, size() - 1 would wrap around to a huge index.
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // The index is rounded down, without interpolation: for 10 values the median is index 4 (from
    // 4.5) and the 99th percentile index 8 (from 8.91).
    auto at = [&](double p) { return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))]; };
    return {at(0.5), at(0.99), values.back()};
}

} // namespace testsupport
