// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/qt/QtImageDecoder.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <string>

using platform::BitmapFileType;
using platform::Bytes;
using platform::qt::QtImageDecoder;
using platform::qt::toQImage;

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * (width - 1 - i)));
}

// A real PNG whose header (IHDR, with a valid checksum) claims another size than its pixels have.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes png = viewtests::encoded(viewtests::quarters(8, 8), "PNG");
    // signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), 5 more header bytes, checksum (4)
    putBigEndian(png, 16, width, 4);
    putBigEndian(png, 20, height, 4);
    putBigEndian(png, 29, crc32(png.data() + 12, 17), 4);
    return png;
}

// A real JPEG whose frame header claims another size; the side fields are 16 bits wide.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height)
{
    Bytes jpeg = viewtests::encoded(viewtests::quarters(8, 8), "JPEG");
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
            putBigEndian(jpeg, at + 5, height, 2);
            putBigEndian(jpeg, at + 7, width, 2);
            return jpeg;
        }
    }
    ADD_FAILURE() << "the encoded JPEG has no baseline frame header";
    return jpeg;
}

// A complete uncompressed 24-bit BMP of one column, stored top-down: its header gives the height negated.
Bytes topDownBmp(std::int32_t height)
{
    const std::uint32_t rowBytes = 4; // one 3-byte pixel, padded to four
    const std::uint32_t pixelBytes = rowBytes * std::uint32_t(height);
    Bytes bmp(54 + pixelBytes, 0x80);
    auto putLittleEndian = [&](std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bmp[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLittleEndian(2, 54 + pixelBytes, 4);
    putLittleEndian(6, 0, 4);
    putLittleEndian(10, 54, 4); // where the pixels start
    putLittleEndian(14, 40, 4); // BITMAPINFOHEADER
    putLittleEndian(18, 1, 4); // width
    putLittleEndian(22, std::uint32_t(-height), 4);
    putLittleEndian(26, 1, 2); // planes
    putLittleEndian(28, 24, 2); // bits per pixel
    for (std::size_t at = 30; at < 54; at += 4)
        putLittleEndian(at, 0, 4); // no compression, default resolution, no palette
    return bmp;
}

class ImageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::installBackends({.log = log}); }
    void TearDown() override { platform::installBackends({}); }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    QtImageDecoder decoder;
};

struct RealImageCase {
    const char* name;
    const char* format;
};

// Test names say which row failed, not its bytes.
void PrintTo(const RealImageCase& row, std::ostream* out)
{
    *out << row.name;
}

class RealImageTest : public ImageDecoderTest, public ::testing::WithParamInterface<RealImageCase> { };

TEST_P(RealImageTest, DecodesToItsPixels)
{
    const QImage original = viewtests::quarters(40, 30);
    const auto image = decoder.imageWithData(viewtests::encoded(original, GetParam().format));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.pixelsWide(), 40);
    EXPECT_EQ(image.pixelsHigh(), 30);
    ASSERT_EQ(image.representations().size(), 1u);
    // Corners keep their colours (JPEG is lossy, so allow for a little drift).
    const QImage decoded = toQImage(image);
    const QColor topRight = decoded.pixelColor(35, 5);
    EXPECT_LT(topRight.red(), 40);
    EXPECT_GT(topRight.blue(), 200);
}

TEST_P(RealImageTest, PngExportDecodesAgainToTheSameSize)
{
    const auto image = decoder.imageWithData(viewtests::encoded(viewtests::quarters(40, 30), GetParam().format));
    ASSERT_TRUE(image);
    const auto png = image.representations().at(0).representationUsingType(BitmapFileType::png);
    ASSERT_TRUE(png);
    const std::array<std::uint8_t, 8> signature {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(png->size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
    const auto again = decoder.imageWithData(*png);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.pixelsWide(), 40);
    EXPECT_EQ(again.pixelsHigh(), 30);
    EXPECT_EQ(toQImage(again).pixelColor(5, 25), toQImage(image).pixelColor(5, 25));
}

TEST_P(RealImageTest, LargerThanAnyFrameIsDecodedToFitTheLargestSide)
{
    // 4100x2050: a JPEG is read at half its size and then fitted, other formats are read whole and fitted.
    const QImage original = viewtests::quarters(4100, 2050);
    const auto image = decoder.imageWithData(viewtests::encoded(original, GetParam().format));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.pixelsWide(), platform::qt::QtImageDecoder::kLargestSide);
    EXPECT_EQ(image.pixelsHigh(), platform::qt::QtImageDecoder::kLargestSide / 2);
    const QImage decoded = toQImage(image);
    EXPECT_GT(decoded.pixelColor(decoded.width() - 20, 20).blue(), 200) << "the quarters stay where they were";
}

TEST_P(RealImageTest, TruncatedBytesGiveAbsent)
{
    const Bytes whole = viewtests::encoded(viewtests::busy(256, 256), GetParam().format);
    ASSERT_TRUE(decoder.imageWithData(whole));
    for (const double kept : {0.5, 0.9}) {
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(double(whole.size()) * kept));
        EXPECT_FALSE(decoder.imageWithData(cut)) << "kept " << kept << " of " << whole.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RealImageTest,
    ::testing::Values(RealImageCase {"png", "PNG"}, RealImageCase {"jpeg", "JPEG"},
        RealImageCase {"progressive_jpeg", "JPEG-progressive"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImageDecoderTest, GarbageGivesAbsent)
{
    const std::string text = "this is no picture at all";
    const std::array<Bytes, 4> garbage {
        Bytes {},
        Bytes(text.begin(), text.end()),
        Bytes(4096, 0xFF),
        Bytes {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
    };
    for (const auto& bytes : garbage)
        EXPECT_FALSE(decoder.imageWithData(bytes)) << bytes.size() << " bytes";
}

struct ClaimCase {
    const char* name;
    Bytes bytes;
};

// Test names say which row failed, not its bytes.
void PrintTo(const ClaimCase& row, std::ostream* out)
{
    *out << row.name;
}

class EnormousClaimTest : public ImageDecoderTest, public ::testing::WithParamInterface<ClaimCase> { };

// A header that claims billions of pixels is refused from the header alone: the refusal names the claimed
// size, which is known before any pixel memory is asked for.
TEST_P(EnormousClaimTest, IsRefusedFromTheHeader)
{
    EXPECT_FALSE(decoder.imageWithData(GetParam().bytes));
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].find("image refused"), std::string::npos) << log->lines()[0];
}

INSTANTIATE_TEST_SUITE_P(Headers, EnormousClaimTest,
    ::testing::Values(ClaimCase {"png_100000_square", pngClaiming(100000, 100000)},
        ClaimCase {"png_one_long_side", pngClaiming(1000000, 1)},
        ClaimCase {"jpeg_20000_square", jpegClaiming(20000, 20000)},
        ClaimCase {"jpeg_65000_square", jpegClaiming(65000, 65000)}),
    [](const auto& row) { return std::string(row.param.name); });

// A PNG chunk whose length claims more than the stream holds: libpng would allocate the claim before finding
// the stream short, so it is refused before the reader sees it, before or after the pixels (found by
// fuzz_image_decoder: 217 bytes claiming a 1.2 GB text chunk). Chunks that fit still decode.
TEST_F(ImageDecoderTest, APngChunkClaimingMoreThanTheStreamIsRefusedBeforeReading)
{
    const Bytes png = viewtests::encoded(viewtests::quarters(8, 8), "PNG");
    const std::size_t iend = png.size() - 12;
    const auto withText = [&](std::size_t at, std::uint32_t claimed, std::size_t present) {
        Bytes bytes(png.begin(), png.begin() + std::ptrdiff_t(at));
        const std::size_t chunk = bytes.size();
        bytes.resize(chunk + 8 + present + 4, 'x');
        putBigEndian(bytes, chunk, claimed, 4);
        std::copy_n("tEXt", 4, bytes.begin() + std::ptrdiff_t(chunk) + 4);
        putBigEndian(bytes, chunk + 8 + present, crc32(bytes.data() + chunk + 4, 4 + present), 4);
        bytes.insert(bytes.end(), png.begin() + std::ptrdiff_t(at), png.end());
        return bytes;
    };
    const std::size_t afterHeader = 8 + 25;
    ASSERT_TRUE(decoder.imageWithData(withText(iend, 12, 12))) << "a text chunk that fits";
    ASSERT_TRUE(decoder.imageWithData(withText(afterHeader, 12, 12))) << "a text chunk that fits, before the pixels";
    EXPECT_TRUE(log->lines().empty());
    for (const std::size_t at : {afterHeader, iend}) {
        log->clear();
        EXPECT_FALSE(decoder.imageWithData(withText(at, 0x4789504Eu, 12))) << "at " << at;
        ASSERT_EQ(log->lines().size(), 1u);
        EXPECT_NE(log->lines()[0].find("a PNG chunk claims 1200181326 bytes"), std::string::npos) << log->lines()[0];
    }
}

// Qt's BMP reader does not tell the size of a top-down picture before reading it; a side over the limit must
// still be refused (found by fuzz_image_decoder).
TEST_F(ImageDecoderTest, ATopDownBmpTallerThanTheLimitIsRefused)
{
    ASSERT_TRUE(decoder.imageWithData(topDownBmp(64)));
    EXPECT_EQ(decoder.imageWithData(topDownBmp(64)).pixelsHigh(), 64);
    log->clear();
    EXPECT_FALSE(decoder.imageWithData(topDownBmp(40000)));
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].find("image refused"), std::string::npos) << log->lines()[0];
}

TEST_F(ImageDecoderTest, AHeaderClaimingAModestSizeIsNotRefusedForItsSize)
{
    // The check must not refuse ordinary artwork: a 3000x3000 claim over 8x8 pixels fails as corrupt data,
    // without the size refusal.
    EXPECT_FALSE(decoder.imageWithData(pngClaiming(3000, 3000)));
    for (const auto& line : log->lines())
        EXPECT_EQ(line.find("image refused"), std::string::npos) << line;
}

TEST_F(ImageDecoderTest, RepresentationsEncodeAsQtCanAndOtherwiseAnswerAbsent)
{
    const auto image = decoder.imageWithData(viewtests::encoded(viewtests::quarters(16, 16), "PNG"));
    ASSERT_TRUE(image);
    const auto representation = image.representations().at(0);
    const auto bmp = representation.representationUsingType(BitmapFileType::bmp);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(decoder.imageWithData(*bmp).pixelsWide(), 16);
    // Qt reads GIF but cannot write it.
    EXPECT_FALSE(representation.representationUsingType(BitmapFileType::gif));
    EXPECT_FALSE(representation.representationUsingType(static_cast<BitmapFileType>(99)));
}

// An image from another backend (a test fake, say) reaches Qt through its PNG data.
class ForeignImage final : public platform::ImageImpl {
public:
    class Representation final : public platform::ImageRepresentationImpl {
    public:
        std::optional<Bytes> representationUsingType(BitmapFileType type) const override
        {
            if (type != BitmapFileType::png)
                return std::nullopt;
            return viewtests::encoded(viewtests::quarters(12, 6), "PNG");
        }
    };
    explicit ForeignImage(bool withRepresentation)
        : withRepresentation_(withRepresentation)
    {
    }
    std::vector<std::shared_ptr<const platform::ImageRepresentationImpl>> representations() const override
    {
        if (!withRepresentation_)
            return {};
        return {std::make_shared<Representation>()};
    }
    int pixelsWide() const override { return 12; }
    int pixelsHigh() const override { return 6; }

private:
    bool withRepresentation_;
};

TEST_F(ImageDecoderTest, ToQImageOfAbsentForeignAndOwnImages)
{
    EXPECT_TRUE(toQImage(platform::Image()).isNull());
    EXPECT_EQ(toQImage(platform::Image(std::make_shared<ForeignImage>(true))).size(), QSize(12, 6));
    EXPECT_TRUE(toQImage(platform::Image(std::make_shared<ForeignImage>(false))).isNull());
    const auto own = decoder.imageWithData(viewtests::encoded(viewtests::quarters(7, 9), "PNG"));
    EXPECT_EQ(toQImage(own).size(), QSize(7, 9));
}

} // namespace
