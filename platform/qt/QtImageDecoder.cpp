/*
 * Turns encoded bytes into platform images backed by a QImage, and such images back into encoded
 * bytes or a QImage. The decoder looks up the digest of the bytes in a short list of weakly held
 * images before decoding, so equal bytes can share one image while somebody holds it. A mutex
 * guards that list, and decoding runs outside it.
 */
#include "platform/qt/QtImageDecoder.h"

#include "platform/io/BoundedImage.h"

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

// How many decoded images are remembered by their bytes: the covers in flight between fetch and display.
constexpr std::size_t kRecentImages = 8;

// These are the names Qt's image plugins go by, as representationUsingType looks them up among the
// writable formats. An empty name, given for a value outside the enumerators, counts as
// unsupported there.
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

class QtImageRepresentation final : public ImageRepresentationImpl {
public:
    explicit QtImageRepresentation(QImage image)
        : image_(std::move(image))
    {
    }

    std::optional<Bytes> representationUsingType(BitmapFileType type) const override
    {
        const QByteArray format = fileFormatName(type);
        // What can be written depends on the image plugins present at run time, so a type with a
        // name may still give nullopt.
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
        // The caller shares ownership, so a representation and its pixels may outlive the image it
        // came from.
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
    // The limit is static in QImageReader and so holds for every reader in the process.
    QImageReader::setAllocationLimit(io::kImageAllocationLimitMegabytes);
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
        // The last holder may let go between the sweep above and lock(), so a matching digest
        // alone is not enough; the bytes are then decoded anew.
        for (const Decoded& entry : recent_)
            if (entry.digest == digest)
                if (auto image = entry.image.lock())
                    return Image(std::move(image));
    }
    // Decoded without the lock, so that a slow image does not hold up other callers.
    Image image = imageFromQImage(io::decodeBoundedImage(data));
    if (image) {
        const std::lock_guard lock(recentGuard_);
        // A ninth live entry pushes out the oldest, at the front. Only the weak reference goes;
        // the image stays with its holders.
        if (recent_.size() >= kRecentImages)
            recent_.erase(recent_.begin());
        recent_.push_back({digest, image.impl()});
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
    // The PNG bytes pass through the same bounded decoder as imageWithData's input, so its
    // refusals apply here too and give a null QImage.
    const auto png = representations.front().representationUsingType(BitmapFileType::png);
    return png ? io::decodeBoundedImage(*png) : QImage();
}

} // namespace platform::qt
