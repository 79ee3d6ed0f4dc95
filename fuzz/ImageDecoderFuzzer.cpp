// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The image decoder wrapper on arbitrary bytes, as artwork arrives from players and from the network: an
// image it accepts stays inside the decoder's limits, and survives the trip through PNG that a composition's
// artwork takes.

#include "FuzzApplication.h"
#include "FuzzInput.h"

#include "platform/qt/QtImageDecoder.h"

namespace {

using platform::qt::QtImageDecoder;

constexpr qint64 kLargestPixelCount = qint64(QtImageDecoder::kAllocationLimitMegabytes) * 1024 * 1024 / 4;
// Encoding to PNG and decoding again is slow for large pictures; smaller ones show the same faults.
constexpr qint64 kLargestRoundTripPixels = 512 * 512;

QtImageDecoder* decoder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    decoder = new QtImageDecoder; // installs Qt's image reader allocation limit
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::Bytes bytes(data, data + size);
    const platform::Image image = decoder->imageWithData(bytes);
    if (!image)
        return 0;
    const int width = image.pixelsWide();
    const int height = image.pixelsHigh();
    FUZZ_CHECK(width > 0 && height > 0 && width <= 32767 && height <= 32767);
    FUZZ_CHECK(qint64(width) * height <= kLargestPixelCount);

    const QImage pixels = platform::qt::toQImage(image);
    FUZZ_CHECK(pixels.width() == width && pixels.height() == height);
    if (qint64(width) * height > kLargestRoundTripPixels)
        return 0;
    const auto representations = image.representations();
    FUZZ_CHECK(representations.size() == 1);
    const auto png = representations.front().representationUsingType(platform::BitmapFileType::png);
    FUZZ_CHECK(png.has_value());
    const QImage again = QtImageDecoder::decode(*png);
    FUZZ_CHECK(again.size() == pixels.size());
    return 0;
}
