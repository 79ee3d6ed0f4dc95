// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariant>

#include <vector>

namespace platform::qt {

// The spectrum as a row of rounded bars, bass in the middle (the even bands to the left, the odd ones to the
// right), offered to compositions as `SpectrumBars` in the module `Ravezavo.Scene`. The composition samples
// it on its own timer; each sample shapes the bands here (what the default composition used to do in script
// twenty times a second) and repaints the item's own strip, and only when a bar changed.
class SpectrumBarsItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int bars READ bars WRITE setBars NOTIFY barsChanged)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY colourChanged)

public:
    explicit SpectrumBarsItem(QQuickItem* parent = nullptr);

    int bars() const { return bars_; }
    void setBars(int bars);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

    // Takes the bands (a list of numbers, 0..1, lowest first; anything else counts as none) and returns the
    // highest shown bar, 0..1. Music is loudest in the lows: the shaping tilts towards the highs so the hats
    // and the voice show too.
    Q_INVOKABLE qreal sample(const QVariant& spectrum);
    // The shown heights, 0..1, left to right.
    const std::vector<double>& shown() const { return shown_; }

    void paint(QPainter* painter) override;

signals:
    void barsChanged();
    void colourChanged();

private:
    int bars_ = 32;
    QColor colour_ {Qt::white};
    std::vector<double> shown_;
};

} // namespace platform::qt
