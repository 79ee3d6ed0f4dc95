// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/io/BoundedImage.h"

#include "platform/Log.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform::io {

namespace {

constexpr qint64 kMaximumPixels = qint64(kImageAllocationLimitMegabytes) * 1024 * 1024 / 4;
// QImage cannot hold more than this many pixels on one side.
constexpr int kMaximumSide = 32767;

bool withinLimits(QSize size)
{
    return size.width() <= kMaximumSide && size.height() <= kMaximumSide
        && qint64(size.width()) * size.height() <= kMaximumPixels;
}

void logRefusal(const char* how, QSize size)
{
    platform::logs::display.warning(std::string("image refused: ") + how + " " + std::to_string(size.width()) + "x"
        + std::to_string(size.height()) + " pixels, more than the decoder allows");
}

// Qt's JPEG reader pads a stream that ends early with an end marker and answers with a half-grey picture;
// a picture whose bytes were cut off is no picture, so the stream is walked up to its end marker first.
bool jpegStreamIsComplete(const platform::Bytes& data)
{
    const std::size_t size = data.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t at = 2;
    bool inScan = false;
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            if (!inScan)
                return false;
            ++at;
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xD9)
            return true;
        // Inside entropy-coded data 0xFF00 is a stuffed byte and 0xFFD0..D7 are restart markers.
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (at + 3 >= size)
            return false;
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2)
            return false;
        at += 2 + length;
        inScan = marker == 0xDA;
    }
    return false;
}

// libpng allocates what a chunk's length field claims before reading it: a few hundred bytes claiming a
// 1 GB text chunk cost a gigabyte's allocation, twice (found by fuzz_image_decoder). Such a stream is cut
// short and would be refused anyway, so its chunks are walked first. The claim in bytes, or 0 if all fit.
std::uint64_t pngChunkLongerThanTheStream(const platform::Bytes& data)
{
    std::size_t at = 8; // the signature
    while (at + 8 <= data.size()) {
        const std::uint64_t length = std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16
            | std::uint64_t(data[at + 2]) << 8 | data[at + 3];
        const bool end = std::memcmp(&data[at + 4], "IEND", 4) == 0;
        // length, type, the data, its checksum
        if (length + 12 > data.size() - at)
            return length;
        if (end)
            return 0;
        at += std::size_t(length) + 12;
    }
    return 0;
}

} // namespace

QImage decodeBoundedImage(const platform::Bytes& data)
{
    if (data.empty())
        return {};
    // The reader only reads from the bytes, which outlive it.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    if (reader.format() == "png") {
        if (const std::uint64_t claimed = pngChunkLongerThanTheStream(data); claimed > 0) {
            platform::logs::display.warning("image refused: a PNG chunk claims " + std::to_string(claimed)
                + " bytes, more than the " + std::to_string(data.size()) + " bytes of the picture");
            return {};
        }
    }

    const QSize claimed = reader.size();
    if (claimed.isValid() && !withinLimits(claimed)) {
        logRefusal("its header claims", claimed);
        return {};
    }
    if (reader.format() == "jpeg" && !jpegStreamIsComplete(data))
        return {};
    if (claimed.isValid() && (claimed.width() > kLargestImageSide || claimed.height() > kLargestImageSide))
        reader.setScaledSize(claimed.scaled(kLargestImageSide, kLargestImageSide, Qt::KeepAspectRatio));

    QImage image;
    if (!reader.read(&image))
        return {};
    // Some readers cannot tell the size before reading (Qt's BMP reader for a picture stored top-down); the
    // allocation limit kept that bounded, and the picture itself obeys the same limits as a claim.
    if (!withinLimits(image.size())) {
        logRefusal("it decodes to", image.size());
        return {};
    }
    // A GIF's frame may claim less than its logical screen, which is what the reader gives: such a picture is
    // fitted after reading, so no decoded picture is ever larger than the largest side.
    if (image.width() > kLargestImageSide || image.height() > kLargestImageSide)
        image = image.scaled(kLargestImageSide, kLargestImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace platform::io
