// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <cstdint>

namespace viewtests {

// A picture with distinct quarters, so a decode that loses or mixes up pixels shows.
inline QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y,
                x < width / 2 ? (y < height / 2 ? QColor(Qt::red) : QColor(Qt::green))
                              : (y < height / 2 ? QColor(Qt::blue) : QColor(Qt::yellow)));
    return image;
}

// A busy picture: its compressed pixel data far outweighs its headers, so cutting it in half cuts the pixels.
inline QImage busy(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 ^ y * 13) & 0xFF, (x * y) & 0xFF, (x + y * 3) & 0xFF));
    return image;
}

// `format` is a Qt image format name; "JPEG-progressive" writes a progressive JPEG (several scans).
inline platform::Bytes encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool progressive = qstrcmp(format, "JPEG-progressive") == 0;
    QImageWriter writer(&buffer, progressive ? "JPEG" : format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return platform::Bytes(bytes.begin(), bytes.end());
}

} // namespace viewtests
