// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QVariant>

#include <vector>

class QSGTexture;

namespace platform::qt {

// The default composition's living background, offered to compositions as `ColourField` in the module
// `Ravezavo.Scene`: the artwork's colour grid as soft discs, four slow colour fields, a light behind the
// cover with its shadow, a vignette and the text side's shade.
//
// Why in C++: the field is a blur that changes a little several times a second over the whole screen. It is
// painted at a few dozen pixels per side and widened here, once per change and on this thread, into an
// opaque picture of the item's size (or a whole fraction of it on a large screen), which is copied to the
// screen without blending or clearing: on the software renderer by this item's own node, pixel by pixel
// doubled or quadrupled, rather than through the raster engine's scaling (scaling a small canvas smoothly
// on every frame is what made the raster engine wake a thread per core). Between changes nothing of it is
// redrawn except where something above it moves.
class ColourFieldItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool portrait MEMBER portrait_ NOTIFY portraitChanged)
    Q_PROPERTY(bool idle MEMBER idle_ NOTIFY idleChanged)
    // Palettes as the composition's script makes them: {grid: [[r,g,b]...], colours: [...], base, accent, shade}.
    Q_PROPERTY(QVariant currentPalette READ currentPalette WRITE setCurrentPalette NOTIFY currentPaletteChanged)
    Q_PROPERTY(QVariant previousPalette READ previousPalette WRITE setPreviousPalette NOTIFY previousPaletteChanged)
    Q_PROPERTY(qreal paletteMix MEMBER paletteMix_ NOTIFY paletteMixChanged)
    // The background's own time in seconds: the fields drift with it.
    Q_PROPERTY(qreal phase MEMBER phase_ NOTIFY phaseChanged)
    // The artwork's place and size in the item, its scale, and the colour of the light behind it.
    Q_PROPERTY(qreal artX MEMBER artX_ NOTIFY artXChanged)
    Q_PROPERTY(qreal artY MEMBER artY_ NOTIFY artYChanged)
    Q_PROPERTY(qreal artSize MEMBER artSize_ NOTIFY artSizeChanged)
    Q_PROPERTY(qreal artScale MEMBER artScale_ NOTIFY artScaleChanged)
    Q_PROPERTY(QColor glowColour MEMBER glowColour_ NOTIFY glowColourChanged)
    // From the music (0 without it): the loudness, eased, swells the colour fields; a beat's afterglow
    // brightens and widens the light behind the cover. A rise of the afterglow (a beat) is shown at once;
    // everything else waits for the next requestPaint().
    Q_PROPERTY(qreal swell MEMBER swell_ NOTIFY swellChanged)
    Q_PROPERTY(qreal pulse READ pulse WRITE setPulse NOTIFY pulseChanged)
    // Pixels of the small picture along the long side.
    Q_PROPERTY(int longSide MEMBER longSide_ NOTIFY longSideChanged)

public:
    explicit ColourFieldItem(QQuickItem* parent = nullptr);
    ~ColourFieldItem() override;

    // Paints the field again from the current values at the next frame.
    Q_INVOKABLE void requestPaint();

    QVariant currentPalette() const { return currentPalette_; }
    void setCurrentPalette(const QVariant& palette);
    QVariant previousPalette() const { return previousPalette_; }
    void setPreviousPalette(const QVariant& palette);
    qreal pulse() const { return pulse_; }
    void setPulse(qreal pulse);

    // The small picture, and its widening to the whole size (bilinear, as a smooth scale would).
    QImage paintSmall(QSize smallSize) const;
    static void widen(const QImage& small, QImage& wide);
    // Copies `picture`, each pixel made a square of factor x factor and its top left at `at` in `out`, into
    // the part of `out` within `area` (opaque, as it is); as a plain (nearest) scale would draw it.
    static void copyEnlarged(const QImage& picture, int factor, QPoint at, const QRect& area, QImage& out);

    // Makes the module Ravezavo.Scene (this type and SpectrumBars) known to compositions, once per process.
    static void registerTypes();

signals:
    void currentPaletteChanged();
    void previousPaletteChanged();
    void paletteMixChanged();
    void portraitChanged();
    void idleChanged();
    void phaseChanged();
    void artXChanged();
    void artYChanged();
    void artSizeChanged();
    void artScaleChanged();
    void glowColourChanged();
    void swellChanged();
    void longSideChanged();
    void pulseChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    struct Palette {
        std::vector<QColor> grid;
        std::vector<QColor> colours;
        QColor base;
        qreal shade = 0.35;
    };
    static Palette paletteOf(const QVariant& value);
    // Paints the field into the next of the two pictures, of `pictureSize` for an item of `size`.
    QImage& paintPicture(QSize size, QSize pictureSize);

    bool portrait_ = false;
    bool idle_ = true;
    QVariant currentPalette_;
    QVariant previousPalette_;
    Palette current_;
    Palette previous_;
    qreal paletteMix_ = 1;
    qreal phase_ = 0;
    qreal artX_ = 0;
    qreal artY_ = 0;
    qreal artSize_ = 0;
    qreal artScale_ = 1;
    QColor glowColour_ {Qt::white};
    qreal swell_ = 0;
    qreal pulse_ = 0;
    int longSide_ = 128;

    bool paintRequested_ = true;
    // Two pictures in turn: the renderer's texture holds one while the next is painted into the other, so
    // neither is ever copied.
    QImage pictures_[2];
    int nextPicture_ = 0;
};

} // namespace platform::qt
