#pragma once

#include "platform/Image.h"
#include "platform/io/BoundedImage.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <mutex>
#include <vector>

namespace platform::qt {

// Decodes image bytes with Qt's image readers. Artwork comes from players and from the network, so the
// size a header claims is checked before anything is allocated, and Qt's own allocation limit for image
// readers backs that check up for formats whose header says nothing about their size.
class QtImageDecoder final : public platform::ImageDecoder {
public:
    static constexpr int kAllocationLimitMegabytes = io::kImageAllocationLimitMegabytes;

    QtImageDecoder();

    // An absent image for garbage, truncated bytes or a claimed size above the limit (with one log line).
    // Bytes that an image still held somewhere was decoded from give that image again, undecoded: a cover
    // is decoded where it is fetched and asked for again from its bytes on the way to the display.
    platform::Image imageWithData(const platform::Bytes& data) override;

    // The same decoding, straight to a QImage (null when the bytes are refused).
    static QImage decode(const platform::Bytes& data) { return io::decodeBoundedImage(data); }

private:
    struct Decoded {
        QByteArray digest; // of the encoded bytes
        std::weak_ptr<const platform::ImageImpl> image; // kept alive by its holders, not by this list
    };
    std::mutex recentGuard_;
    std::vector<Decoded> recent_; // newest last
};

// Wraps a decoded QImage as a platform image with one bitmap representation; a null QImage gives absent.
platform::Image imageFromQImage(QImage image);

// The pixels of an image: an empty QImage for an absent image. An image that another backend made goes
// through the PNG data of its first representation.
QImage toQImage(const platform::Image& image);

} // namespace platform::qt
