// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/ColourFieldItem.h"

#include "platform/qt/SpectrumBarsItem.h"

#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QtMath>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::qt {

namespace {

QVariant plain(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

QColor colourOf(const QVariant& value)
{
    const QVariantList parts = plain(value).toList();
    if (parts.size() < 3)
        return QColor(Qt::black);
    // A composition's script may hand over anything: what is no number 0..1 is 0 or 1.
    const auto channel = [&](int i) {
        const double v = parts[i].toDouble();
        return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    };
    return QColor::fromRgbF(
        static_cast<float>(channel(0)), static_cast<float>(channel(1)), static_cast<float>(channel(2)));
}

QColor mixed(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// A radial gradient of `stops` out to `radius`, over the whole picture.
void fillRadial(QPainter& painter, QPointF centre, qreal radius, const QGradientStops& stops)
{
    if (radius <= 0)
        return;
    QRadialGradient gradient(centre, radius);
    gradient.setStops(stops);
    painter.fillRect(painter.window(), gradient);
}

// A pixel between two opaque pixels: `weight` of 256 is all `b`.
inline std::uint32_t between(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t redBlue = (((a & 0xff00ffu) * keep + (b & 0xff00ffu) * weight) >> 8) & 0xff00ffu;
    const std::uint32_t green = (((a & 0x00ff00u) * keep + (b & 0x00ff00u) * weight) >> 8) & 0x00ff00u;
    return 0xff000000u | redBlue | green;
}

// out = a and b mixed, `weight` of 256 being all b, byte by byte (the alpha bytes stay 255). In blocks of a
// fixed length, so the compiler does a block at once: this is most of the field's cost.
void mixRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
    std::size_t bytes, std::uint32_t weight)
{
    const auto mix
        = [keep = static_cast<std::uint16_t>(256 - weight), weight = static_cast<std::uint16_t>(weight)](
              std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x * keep + y * weight) >> 8); };
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= bytes; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = mix(a[i + k], b[i + k]);
    for (; i < bytes; ++i)
        out[i] = mix(a[i], b[i]);
}

// Where output pixel i of n samples an input of m pixels: the pixel below and the weight of the next one,
// with pixel centres aligned as a smooth scale aligns them.
struct Sample {
    int at;
    std::uint32_t weight;
};

Sample sampleOf(int i, int n, int m)
{
    const double x = std::clamp((i + 0.5) * m / n - 0.5, 0.0, static_cast<double>(m - 1));
    const int at = std::min(static_cast<int>(x), m - 1);
    const int next = std::min(at + 1, m - 1);
    return {at, next == at ? 0u : static_cast<std::uint32_t>(std::lround((x - at) * 256))};
}

constexpr double kMostPictureWidth = 1000;

// The picture on Qt's software renderer, which copies an image node through the region left to repaint
// (the screen less the opaque cover above it); a region of more than one rectangle sends the copy down the
// raster engine's general span path, a pixel at a time through a buffer, handed to its thread pool. Drawn
// here one rectangle of that region at a time, each copy takes the engine's plain scaling loop instead.
//
// Where the painter paints straight into an image (the backing store) with nothing but a whole-pixel
// offset, the picture is copied there by the program instead: each pixel repeated `factor` times along a
// row, and each such row copied whole for the next factor - 1 rows. The raster engine's scaling loop,
// fetching every pixel on its own, was the largest cost of a repaint of the whole screen at 3840x2160.
class PaintedPictureNode final : public QSGRenderNode {
public:
    explicit PaintedPictureNode(QQuickWindow* window)
        : window_(window)
    {
    }

    void show(const QImage& picture, int factor)
    {
        picture_ = picture;
        factor_ = factor;
        target_ = QRectF(0, 0, picture.width() * factor, picture.height() * factor);
        markDirty(QSGNode::DirtyMaterial);
    }
    // Lets go of the picture, so that it can be painted into without a copy.
    void release() { picture_ = QImage(); }

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return target_; }

    void render(const RenderState* state) override
    {
        auto* painter = static_cast<QPainter*>(
            window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
        if (!painter || picture_.isNull())
            return;
        const QTransform transform = matrix() ? matrix()->toTransform() : QTransform();
        const qreal opacity = inheritedOpacity();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->setOpacity(opacity);
        // Opaque and drawn first: nothing under it needs blending.
        painter->setCompositionMode(
            opacity >= 1 ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        const auto draw = [&] {
            painter->setTransform(transform);
            painter->drawImage(target_, picture_, QRectF(picture_.rect()));
        };
        const QRegion* region = state->clipRegion();
        const QRegion whole(transform.mapRect(target_).toAlignedRect());
        auto* device = painter->device();
        auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        const bool wholePixels = transform.type() <= QTransform::TxTranslate
            && transform.dx() == std::round(transform.dx()) && transform.dy() == std::round(transform.dy());
        if (image && opacity >= 1 && wholePixels && image->devicePixelRatio() == 1
            && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)) {
            painter->beginNativePainting();
            const QPoint at(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
            for (const QRect& part : region ? *region& whole : whole)
                ColourFieldItem::copyEnlarged(picture_, factor_, at, part, *image);
            painter->endNativePainting();
        } else if (!region) {
            draw();
        } else {
            // The region is in window coordinates: each clip is set with no transform, then the picture drawn.
            for (const QRect& part : *region) {
                painter->resetTransform();
                painter->setClipRect(part, Qt::ReplaceClip);
                draw();
            }
        }
        painter->restore();
    }

private:
    QQuickWindow* window_;
    QImage picture_;
    int factor_ = 1;
    QRectF target_;
};

// The field's node: the picture's node (an image node and the texture it shows, which goes with it; or, on
// the software renderer, the node that paints the picture itself).
struct FieldNode final : QSGNode {
    QSGImageNode* image = nullptr; // a child, owned as children are
    PaintedPictureNode* painted = nullptr; // the same
    std::unique_ptr<QSGTexture> texture;
    ~FieldNode() override
    {
        // The image node is deleted after this one's own members: it must not show a deleted texture then.
        if (image) {
            removeChildNode(image);
            delete image;
        }
    }
};

} // namespace

ColourFieldItem::ColourFieldItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

ColourFieldItem::~ColourFieldItem() = default;

void ColourFieldItem::registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<ColourFieldItem>("Ravezavo.Scene", 1, 0, "ColourField");
        qmlRegisterType<SpectrumBarsItem>("Ravezavo.Scene", 1, 0, "SpectrumBars");
    });
}

void ColourFieldItem::requestPaint()
{
    paintRequested_ = true;
    update();
}

void ColourFieldItem::setCurrentPalette(const QVariant& palette)
{
    currentPalette_ = palette;
    current_ = paletteOf(palette);
    emit currentPaletteChanged();
}

void ColourFieldItem::setPreviousPalette(const QVariant& palette)
{
    previousPalette_ = palette;
    previous_ = paletteOf(palette);
    emit previousPaletteChanged();
}

void ColourFieldItem::setPulse(qreal pulse)
{
    // A beat is on screen as soon as it is known, not at the next tick.
    if (pulse > pulse_ + 0.2)
        requestPaint();
    if (pulse == pulse_)
        return;
    pulse_ = pulse;
    emit pulseChanged();
}

ColourFieldItem::Palette ColourFieldItem::paletteOf(const QVariant& value)
{
    Palette palette;
    const QVariantMap map = plain(value).toMap();
    for (const QVariant& cell : plain(map.value(QStringLiteral("grid"))).toList())
        palette.grid.push_back(colourOf(cell));
    for (const QVariant& colour : plain(map.value(QStringLiteral("colours"))).toList())
        palette.colours.push_back(colourOf(colour));
    if (palette.colours.empty())
        palette.colours.push_back(QColor(Qt::black));
    palette.base = colourOf(map.value(QStringLiteral("base")));
    const double shade = map.value(QStringLiteral("shade"), 0.35).toDouble();
    palette.shade = std::isfinite(shade) ? std::clamp(shade, 0.0, 1.0) : 0.35;
    return palette;
}

void ColourFieldItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        requestPaint();
}

QImage ColourFieldItem::paintSmall(QSize size) const
{
    QImage image(size, QImage::Format_RGB32);
    const qreal w = size.width(), h = size.height();
    const qreal sceneWidth = std::max<qreal>(1, width()), sceneHeight = std::max<qreal>(1, height());
    const qreal t = phase_, m = paletteMix_;
    const qreal s = std::max(w, h);
    QPainter painter(&image);
    painter.fillRect(image.rect(), mixed(previous_.base, current_.base, m));

    // The blurred artwork: its colour grid as soft overlapping discs, one per cell.
    const QPointF drift(w * 0.05 * std::sin(2 * M_PI * t / 203), h * 0.05 * std::sin(2 * M_PI * t / 257 + 2));
    const auto paintGrid = [&](const Palette& palette, qreal alpha) {
        constexpr int n = 12;
        if (palette.grid.size() < std::size_t {n * n} || alpha <= 0)
            return;
        const qreal span = s * 1.15;
        const qreal ox = (w - span) / 2 + drift.x(), oy = (h - span) / 2 + drift.y();
        const qreal cell = span / n;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const qreal cx = ox + (x + 0.5) * cell, cy = oy + (y + 0.5) * cell;
                if (cx < -cell * 2 || cy < -cell * 2 || cx > w + cell * 2 || cy > h + cell * 2)
                    continue;
                const QColor& c = palette.grid[static_cast<std::size_t>(y * n + x)];
                QRadialGradient disc(QPointF(cx, cy), cell * 1.6);
                disc.setStops({{0, withAlpha(c, alpha * 0.55)}, {1, withAlpha(c, 0)}});
                painter.fillRect(QRectF(cx - cell * 1.6, cy - cell * 1.6, cell * 3.2, cell * 3.2), disc);
            }
        }
    };
    paintGrid(previous_, 1 - m);
    paintGrid(current_, m);

    // Four slow colour fields on Lissajous paths with periods of one to three minutes.
    const auto paintFields = [&](const Palette& palette, qreal alpha) {
        if (alpha <= 0)
            return;
        static constexpr qreal paths[4][5] = {{0.30, 0.35, 97, 131, 0.0}, {0.70, 0.60, 113, 89, 1.7},
            {0.50, 0.25, 151, 173, 3.1}, {0.25, 0.75, 181, 127, 4.4}};
        for (int i = 0; i < 4; ++i) {
            const qreal* p = paths[i];
            const QColor& c = palette.colours[static_cast<std::size_t>(i) % palette.colours.size()];
            const qreal x = w * (p[0] + 0.22 * std::sin(2 * M_PI * t / p[2] + p[4]));
            const qreal y = h * (p[1] + 0.22 * std::sin(2 * M_PI * t / p[3] + p[4] * 1.3));
            const qreal r = s * (0.42 + 0.08 * std::sin(2 * M_PI * t / (p[2] * 1.7) + i)) * (1 + 0.25 * swell_);
            fillRadial(painter, {x, y}, r,
                {{0, withAlpha(c, std::min<qreal>(1, 0.85 * alpha * (1 + 0.3 * swell_)))},
                    {0.55, withAlpha(c, 0.35 * alpha * (1 + swell_))}, {1, withAlpha(c, 0)}});
        }
    };
    paintFields(previous_, (1 - m) * 0.7);
    paintFields(current_, m * 0.7);

    if (!idle_) {
        // The light behind the artwork, breathing slowly; on a beat it flares, brighter and wider, so the
        // beat reads from across a room, and the loudness keeps it a little wider.
        const qreal gx = (artX_ + artSize_ / 2) / sceneWidth * w;
        const qreal gy = (artY_ + artSize_ / 2) / sceneHeight * h;
        const qreal breathing = artSize_ / sceneWidth * w * (0.95 + 0.08 * std::sin(2 * M_PI * t / 23));
        const qreal beat = std::clamp(pulse_, 0.0, 1.0);
        const qreal gr = breathing * (1 + 0.15 * swell_ + 0.35 * beat);
        const QColor glow = mixed(glowColour_, QColor(Qt::white), 0.35 * beat);
        fillRadial(painter, {gx, gy}, gr, {{0, withAlpha(glow, 0.8 + 0.2 * beat)}, {1, withAlpha(glow, 0)}});
        // The artwork's shadow lives here too, so it costs no layer of its own: a dark pool a little below
        // the cover. It follows the cover's size, not the beat.
        const qreal sr = breathing * (1 + 0.15 * swell_) * 0.62 * artScale_;
        if (sr > 0) {
            QRadialGradient shadow(QPointF(gx, gy + sr * 0.12), sr * 1.08, QPointF(gx, gy + sr * 0.12), sr * 0.55);
            shadow.setStops({{0, QColor(0, 0, 0, 140)}, {1, QColor(0, 0, 0, 0)}});
            painter.fillRect(image.rect(), shadow);
        }
    }
    // A vignette, and a deeper shade where the text sits: the text side's ceiling is lower still.
    QRadialGradient vignette(QPointF(w / 2, h / 2), s * 0.75, QPointF(w / 2, h / 2), s * 0.25);
    vignette.setStops({{0, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 140)}});
    painter.fillRect(image.rect(), vignette);
    const qreal shadeAlpha = std::max(0.25, previous_.shade * (1 - m) + current_.shade * m);
    QLinearGradient shade
        = portrait_ ? QLinearGradient(0, h * 0.38, 0, h * 0.52) : QLinearGradient(w * 0.28, 0, w * 0.43, 0);
    shade.setStops({{0, QColor(0, 0, 0, 0)}, {1, withAlpha(QColor(Qt::black), shadeAlpha)}});
    painter.fillRect(image.rect(), shade);
    return image;
}

void ColourFieldItem::widen(const QImage& small, QImage& wide)
{
    const int sw = small.width(), sh = small.height(), w = wide.width(), h = wide.height();
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0)
        return;
    // Across first: every small row widened once, then each output row is two of them mixed.
    std::vector<Sample> across(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        across[static_cast<std::size_t>(x)] = sampleOf(x, w, sw);
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(sh));
    for (int y = 0; y < sh; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(small.constScanLine(y));
        std::uint32_t* out = rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const Sample sample = across[static_cast<std::size_t>(x)];
            out[x] = between(in[sample.at], in[std::min(sample.at + 1, sw - 1)], sample.weight);
        }
    }
    for (int y = 0; y < h; ++y) {
        const Sample down = sampleOf(y, h, sh);
        const auto* a = reinterpret_cast<const std::uint8_t*>(rows.data() + static_cast<std::size_t>(down.at) * w);
        const auto* b = reinterpret_cast<const std::uint8_t*>(
            rows.data() + static_cast<std::size_t>(std::min(down.at + 1, sh - 1)) * w);
        mixRow(a, b, wide.scanLine(y), static_cast<std::size_t>(w) * 4, down.weight);
    }
}

QSGNode* ColourFieldItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* holder = static_cast<FieldNode*>(old);
    const QSize size(static_cast<int>(std::lround(width())), static_cast<int>(std::lround(height())));
    if (size.isEmpty() || !window()) {
        delete holder;
        return nullptr;
    }
    if (!holder) {
        holder = new FieldNode;
        if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            holder->painted = new PaintedPictureNode(window());
            holder->appendChildNode(holder->painted);
        } else {
            holder->image = window()->createImageNode();
            holder->image->setFiltering(QSGTexture::Nearest);
            holder->appendChildNode(holder->image);
        }
        paintRequested_ = true;
    }
    // The picture: the item's size, or a whole fraction of it for a large screen (at most about 1000 pixels
    // across), which the renderer doubles or quadruples pixel by pixel as it copies it, cheaply: in a field
    // this soft no step of two or four pixels can be seen.
    const int factor = std::max(1, static_cast<int>(std::lround(size.width() / kMostPictureWidth)));
    const QSize pictureSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor);
    const QRectF target(0, 0, pictureSize.width() * factor, pictureSize.height() * factor);
    if (holder->painted) {
        if (paintRequested_ || pictures_[1 - nextPicture_].size() != pictureSize) {
            paintRequested_ = false;
            holder->painted->release();
            holder->painted->show(paintPicture(size, pictureSize), factor);
        }
        return holder;
    }
    if (paintRequested_ || !holder->texture || holder->texture->textureSize() != pictureSize) {
        paintRequested_ = false;
        const QImage& picture = paintPicture(size, pictureSize);
        // The old texture (holding the other picture) goes first, so that one is shared with nobody the
        // next time it is painted into.
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(picture));
        holder->image->setTexture(texture.get());
        holder->texture = std::move(texture);
    }
    holder->image->setRect(target);
    holder->image->setSourceRect(QRectF(0, 0, pictureSize.width(), pictureSize.height()));
    return holder;
}

namespace {

// n pixels of a row of the picture enlarged `factor` times (at compile time where it is one of the common
// ones, so that the repeats are unrolled), from x in the enlarged row on.
template <int Fixed> void enlargeRow(const std::uint32_t* in, int factorAtRunTime, int x, std::uint32_t* out, int n)
{
    const int factor = Fixed > 0 ? Fixed : factorAtRunTime;
    int i = 0;
    int from = x / factor;
    // The first picture pixel may be cut by the area's left edge, so it is repeated fewer times.
    if (const int cut = x % factor) {
        const int repeat = std::min(factor - cut, n);
        std::fill_n(out, repeat, in[from++]);
        i = repeat;
    }
    for (; i + factor <= n; i += factor)
        std::fill_n(out + i, factor, in[from++]);
    if (i < n)
        std::fill_n(out + i, n - i, in[from]);
}

} // namespace

void ColourFieldItem::copyEnlarged(const QImage& picture, int factor, QPoint at, const QRect& area, QImage& out)
{
    if (factor < 1 || picture.isNull())
        return;
    // Only where the picture, enlarged, lies and the output has pixels.
    const QRect part = area & QRect(at, picture.size() * factor) & out.rect();
    if (part.isEmpty())
        return;
    const auto enlarge = factor == 2 ? enlargeRow<2>
        : factor == 3                ? enlargeRow<3>
        : factor == 4                ? enlargeRow<4>
                                     : enlargeRow<0>;
    const auto bytes = static_cast<std::size_t>(part.width()) * 4;
    const std::uint32_t* done = nullptr; // the last row written, and the picture's row it came from
    int doneFrom = -1;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(y)) + part.left();
        const int from = (y - at.y()) / factor;
        if (from == doneFrom) {
            std::memcpy(row, done, bytes);
            continue;
        }
        const auto* in = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(from));
        if (factor == 1)
            std::memcpy(row, in + (part.left() - at.x()), bytes);
        else
            enlarge(in, factor, part.left() - at.x(), row, part.width());
        done = row;
        doneFrom = from;
    }
}

QImage& ColourFieldItem::paintPicture(QSize size, QSize pictureSize)
{
    const int longSide = std::clamp(longSide_, 8, 1024);
    const bool tall = size.height() > size.width();
    const QSize smallSize = tall
        ? QSize(std::max(1, static_cast<int>(std::lround(longSide * width() / height()))), longSide)
        : QSize(longSide, std::max(1, static_cast<int>(std::lround(longSide * height() / width()))));
    QImage& picture = pictures_[nextPicture_];
    nextPicture_ = 1 - nextPicture_;
    if (picture.size() != pictureSize)
        picture = QImage(pictureSize, QImage::Format_RGB32);
    widen(paintSmall(smallSize), picture);
    return picture;
}

} // namespace platform::qt
