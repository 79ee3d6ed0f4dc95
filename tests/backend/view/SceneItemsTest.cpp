// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The items the program adds for compositions (Ravezavo.Scene): the background's widening, its copy to the
// screen and the spectrum's shaping; and the karaoke line of the default composition's components.
#include "platform/qt/ColourFieldItem.h"
#include "platform/qt/SpectrumBarsItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QVariantList>

#include <memory>

#include <cmath>
#include <limits>

namespace {

using platform::qt::ColourFieldItem;
using platform::qt::SpectrumBarsItem;

// Widening is a smooth stretch: the small picture's corners stay where they are, a ramp stays a ramp (no
// step back, nothing outside its ends), and every pixel is opaque, for any size either way.
TEST(ColourFieldWidening, IsASmoothOpaqueStretch)
{
    struct Row {
        QSize small;
        QSize wide;
    };
    for (const Row row : {Row {{128, 72}, {960, 540}}, Row {{128, 72}, {1280, 720}}, Row {{72, 128}, {1080, 1920}},
             Row {{2, 2}, {3, 5}}, Row {{1, 1}, {7, 7}}, Row {{128, 72}, {128, 72}}}) {
        SCOPED_TRACE(std::to_string(row.wide.width()) + "x" + std::to_string(row.wide.height()));
        QImage small(row.small, QImage::Format_RGB32);
        // Red rises to the right, green downwards, blue is constant.
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                small.setPixel(x, y,
                    qRgb(small.width() > 1 ? 255 * x / (small.width() - 1) : 90,
                        small.height() > 1 ? 255 * y / (small.height() - 1) : 90, 200));
        QImage wide(row.wide, QImage::Format_RGB32);
        wide.fill(Qt::black);
        ColourFieldItem::widen(small, wide);

        EXPECT_EQ(wide.pixel(0, 0), small.pixel(0, 0));
        const QRgb far = wide.pixel(wide.width() - 1, wide.height() - 1);
        const QRgb smallFar = small.pixel(small.width() - 1, small.height() - 1);
        EXPECT_LE(std::abs(qRed(far) - qRed(smallFar)), 1);
        EXPECT_LE(std::abs(qGreen(far) - qGreen(smallFar)), 1);
        int steppedBack = 0, transparent = 0, wrongBlue = 0;
        for (int y = 0; y < wide.height(); ++y) {
            for (int x = 0; x < wide.width(); ++x) {
                const QRgb p = wide.pixel(x, y);
                transparent += qAlpha(p) != 255;
                wrongBlue += std::abs(qBlue(p) - 200) > 1;
                if (x > 0 && qRed(p) < qRed(wide.pixel(x - 1, y)))
                    ++steppedBack;
                if (y > 0 && qGreen(p) < qGreen(wide.pixel(x, y - 1)))
                    ++steppedBack;
            }
        }
        EXPECT_EQ(transparent, 0);
        EXPECT_EQ(wrongBlue, 0);
        EXPECT_EQ(steppedBack, 0);
    }
}

// The picture enlarged into the screen by the program is what Qt's own plain (nearest) scaling draws, for
// every factor, offset and area, cut at the screen's and the picture's edges; outside the area nothing
// changes.
TEST(ColourFieldCopy, IsThePlainScaleQtDraws)
{
    QImage picture(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(30 * x, 40 * y, 90 + 10 * x + y));
    struct Row {
        int factor;
        QPoint at;
        QRect area;
    };
    for (const Row row : {Row {1, {0, 0}, {0, 0, 40, 30}}, Row {2, {0, 0}, {0, 0, 40, 30}},
             Row {2, {3, 1}, {4, 2, 9, 7}}, Row {3, {0, 0}, {5, 4, 13, 9}}, Row {4, {2, 3}, {0, 0, 40, 30}},
             Row {4, {-5, -6}, {1, 1, 17, 11}}, Row {5, {1, 0}, {7, 3, 30, 30}}, Row {4, {30, 20}, {0, 0, 40, 30}}}) {
        SCOPED_TRACE("factor " + std::to_string(row.factor) + " at " + std::to_string(row.at.x()) + ","
            + std::to_string(row.at.y()));
        QImage expected(40, 30, QImage::Format_RGB32);
        expected.fill(Qt::magenta);
        QImage copied = expected.copy();
        {
            QPainter painter(&expected);
            painter.setClipRect(row.area);
            painter.drawImage(QRect(row.at, picture.size() * row.factor), picture);
        }
        ColourFieldItem::copyEnlarged(picture, row.factor, row.at, row.area, copied);
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                wrong += copied.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// The line sung now lights its sung part and then rests: lighting it must not set off another lighting on
// the next turn of the event loop (which redrew the whole screen without end, lyrics or not).
TEST(SungLine, LightsItsSungPartAndRests)
{
    QQmlEngine engine;
    const QString file = QFileInfo(QStringLiteral(RAVEZAVO_DEFAULT_COMPOSITION))
                             .dir()
                             .filePath(QStringLiteral("components/SungLine.qml"));
    QQmlComponent component(&engine, QUrl::fromLocalFile(file));
    std::unique_ptr<QObject> line(component.create());
    ASSERT_TRUE(line) << component.errorString().toStdString();
    // Every report of a changed text, as the line's own handler hears them.
    QSignalSpy reports(line.get(), SIGNAL(textChanged()));

    for (const QString& text : {QStringLiteral("one two three"), QStringLiteral("four five")}) {
        SCOPED_TRACE(text.toStdString());
        line->setProperty("text", text);
        line->setProperty("sungLength", 4);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(line->property("selectedText").toString(), text.left(4));
        reports.clear();
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(reports.count(), 0) << "the line keeps lighting itself";
    }
}

// Bass in the middle (band 0 just left of it, band 1 just right, the highs at the ends), the highs tilted up,
// and what is no number 0..1 counts as silence in its band.
TEST(SpectrumBars, ShapesTheBandsWithTheBassInTheMiddle)
{
    SpectrumBarsItem bars;
    bars.setBars(8);
    EXPECT_DOUBLE_EQ(bars.sample(QVariantList {1.0, 0.5}), 1.0);
    const auto& shown = bars.shown();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_DOUBLE_EQ(shown[3], 1.0); // band 0
    EXPECT_NEAR(shown[4], std::pow(0.5, 0.8) * (1 + 0.8 / 7), 1e-9); // band 1, tilted a little
    for (const int i : {0, 1, 2, 5, 6, 7})
        EXPECT_EQ(shown[static_cast<std::size_t>(i)], 0.0) << i;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(bars.sample(QVariantList {QStringLiteral("loud"), nan, inf, -3.0, 7.0}), 1.0);
    EXPECT_EQ(shown[3], 0.0); // text
    EXPECT_EQ(shown[4], 0.0); // not a number
    EXPECT_EQ(shown[2], 0.0); // infinite
    EXPECT_EQ(shown[5], 0.0); // below 0
    EXPECT_DOUBLE_EQ(shown[1], 1.0); // above 1: full, no more

    // The list as a composition hands it over: a script's array, or the view's list of reals.
    QJSEngine engine;
    EXPECT_DOUBLE_EQ(bars.sample(QVariant::fromValue(engine.evaluate(QStringLiteral("[0, 0, 1]")))), 1.0);
    EXPECT_DOUBLE_EQ(shown[2], 1.0); // band 2
    EXPECT_DOUBLE_EQ(bars.sample(QVariant::fromValue(QList<double> {0, 0, 0, 1})), 1.0);
    EXPECT_DOUBLE_EQ(shown[5], 1.0); // band 3
    EXPECT_EQ(shown[2], 0.0);

    // No list at all: everything at rest.
    EXPECT_EQ(bars.sample(QVariant()), 0.0);
    EXPECT_EQ(bars.sample(QVariant(0.7)), 0.0);
    for (const double v : shown)
        EXPECT_EQ(v, 0.0);
}

} // namespace
