#include "platform/qt/QtImageDecoder.h"

#include "platform/Log.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

#include <cstddef>
#include <string>

namespace platform::qt {

namespace {

constexpr qint64 kMaximumPixels = qint64(QtImageDecoder::kAllocationLimitMegabytes) * 1024 * 1024 / 4;
// How many decoded images are remembered by their bytes: the covers in flight between fetch and display.
constexpr std::size_t kRecentImages = 8;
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

QByteArray fileFormatName(BitmapFileType type)
{
    switch (type) {
    case BitmapFileType::tiff:
        return "tiff";
    case BitmapFileType::bmp:
        return "bmp";
    case BitmapFileType::gif:
        return "gif";
    case BitmapFileType::jpeg:
        return "jpeg";
    case BitmapFileType::png:
        return "png";
    case BitmapFileType::jpeg2000:
        return "jp2";
    }
    return {};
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

class QtImageRepresentation final : public ImageRepresentationImpl {
public:
    explicit QtImageRepresentation(QImage image)
        : image_(std::move(image))
    {
    }

    std::optional<Bytes> representationUsingType(BitmapFileType type) const override
    {
        const QByteArray format = fileFormatName(type);
        if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
            return std::nullopt;
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(image_))
            return std::nullopt;
        return Bytes(encoded.begin(), encoded.end());
    }

    const QImage& image() const noexcept { return image_; }

private:
    QImage image_;
};

class QtImage final : public ImageImpl {
public:
    explicit QtImage(QImage image)
        : representation_(std::make_shared<QtImageRepresentation>(std::move(image)))
    {
    }

    std::vector<std::shared_ptr<const ImageRepresentationImpl>> representations() const override
    {
        return {representation_};
    }
    int pixelsWide() const override { return representation_->image().width(); }
    int pixelsHigh() const override { return representation_->image().height(); }
    const QImage& image() const noexcept { return representation_->image(); }

private:
    std::shared_ptr<const QtImageRepresentation> representation_;
};

} // namespace

QtImageDecoder::QtImageDecoder()
{
    QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
}

Image QtImageDecoder::imageWithData(const Bytes& data)
{
    // A cryptographic digest, so that bytes a player chose cannot pass for another cover's.
    const QByteArray digest
        = QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())),
            QCryptographicHash::Blake2b_256);
    {
        const std::lock_guard lock(recentGuard_);
        std::erase_if(recent_, [](const Decoded& entry) { return entry.image.expired(); });
        for (const Decoded& entry : recent_)
            if (entry.digest == digest)
                if (auto image = entry.image.lock())
                    return Image(std::move(image));
    }
    Image image = imageFromQImage(decode(data));
    if (image) {
        const std::lock_guard lock(recentGuard_);
        if (recent_.size() >= kRecentImages)
            recent_.erase(recent_.begin());
        recent_.push_back({digest, image.impl()});
    }
    return image;
}

QImage QtImageDecoder::decode(const Bytes& data)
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

    const QSize claimed = reader.size();
    if (claimed.isValid() && !withinLimits(claimed)) {
        logRefusal("its header claims", claimed);
        return {};
    }
    if (reader.format() == "jpeg" && !jpegStreamIsComplete(data))
        return {};

    QImage image;
    if (!reader.read(&image))
        return {};
    // Some readers cannot tell the size before reading (Qt's BMP reader for a picture stored top-down); the
    // allocation limit kept that bounded, and the picture itself obeys the same limits as a claim.
    if (!withinLimits(image.size())) {
        logRefusal("it decodes to", image.size());
        return {};
    }
    return image;
}

Image imageFromQImage(QImage image)
{
    if (image.isNull())
        return {};
    return Image(std::make_shared<QtImage>(std::move(image)));
}

QImage toQImage(const Image& image)
{
    if (!image)
        return {};
    if (const auto* own = dynamic_cast<const QtImage*>(image.impl().get()))
        return own->image();
    const auto representations = image.representations();
    if (representations.empty())
        return {};
    const auto png = representations.front().representationUsingType(BitmapFileType::png);
    return png ? QtImageDecoder::decode(*png) : QImage();
}

} // namespace platform::qt
