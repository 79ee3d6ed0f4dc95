// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/SpectrumBarsItem.h"

#include <QJSValue>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform::qt {

// Draws a spectrum as a row of rounded bars, centred vertically. sample() turns a list of bands
// into heights from 0 to 1 in shown_, and paint() scales them to the item's size. shown_ must hold
// exactly bars_ entries, so setBars() resizes it along with the count.
SpectrumBarsItem::SpectrumBarsItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , shown_(static_cast<std::size_t>(bars_), 0.0)
{
    setAntialiasing(true);
}

void SpectrumBarsItem::setBars(int bars)
{
    // At least one bar, because paint() divides the width by the count.
    bars = std::clamp(bars, 1, 256);
    if (bars == bars_)
        return;
    bars_ = bars;
    shown_.assign(static_cast<std::size_t>(bars_), 0.0);
    update();
    emit barsChanged();
}

void SpectrumBarsItem::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
    emit colourChanged();
}

qreal SpectrumBarsItem::sample(const QVariant& spectrum)
{
    // An array from QML can arrive wrapped in a QJSValue, which has to be unwrapped before it
    // reads as a list.
    const QVariant plain
        = spectrum.metaType() == QMetaType::fromType<QJSValue>() ? spectrum.value<QJSValue>().toVariant() : spectrum;
    const QVariantList bands = plain.metaType().id() == QMetaType::QVariantList || plain.canConvert<QVariantList>()
        ? plain.toList()
        : QVariantList {};
    std::vector<double> next(static_cast<std::size_t>(bars_), 0.0);
    double top = 0;
    const int half = bars_ / 2;
    for (int i = 0; i < bars_; ++i) {
        // Puts the lowest bands in the middle and alternates outwards: with 8 bars the bands run
        // 6, 4, 2, 0, 1, 3, 5, 7 from left to right.
        const int band = i < half ? 2 * (half - 1 - i) : 2 * (i - half) + 1;
        bool number = false;
        const double value = band < bands.size() ? bands[band].toDouble(&number) : 0.0;
        // Missing bands, non-numbers and NaN or infinity count as silence.
        const double raw = number && std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
        // Lifts higher bands more: with 8 bars the factor goes from 1 at band 0 to 1.8 at band 7.
        // A raw 0.5 gives about 0.57 at band 0 and is capped at 1 at band 7.
        const double tilt = 1 + 0.8 * band / std::max(1, bars_ - 1);
        const double shaped = std::min(1.0, std::pow(raw, 0.8) * tilt);
        next[static_cast<std::size_t>(i)] = shaped;
        top = std::max(top, shaped);
    }
    if (next != shown_) {
        shown_ = std::move(next);
        update();
    }
    return top;
}

void SpectrumBarsItem::paint(QPainter* painter)
{
    const double pitch = width() / bars_;
    // Half the pitch is bar, half gap: 8 bars across 80 pixels have a pitch of 10 and are 5 wide.
    const double barWidth = std::max(1.0, std::round(pitch * 0.5));
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour_);
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < bars_; ++i) {
        // A dot at rest, so the row keeps its baseline through quiet passages.
        const double barHeight = std::max(barWidth, std::round(height() * shown_[static_cast<std::size_t>(i)]));
        const QRectF bar(std::round(i * pitch + (pitch - barWidth) / 2), std::round((height() - barHeight) / 2),
            barWidth, barHeight);
        painter->drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

} // namespace platform::qt
