// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// File types a bitmap representation can be encoded as; the numbers are part of the interface.
enum class BitmapFileType : unsigned { tiff = 0, bmp = 1, gif = 2, jpeg = 3, png = 4, jpeg2000 = 5 };

// What a backend implements for one representation of an image.
class ImageRepresentationImpl {
public:
    virtual ~ImageRepresentationImpl() = default;
    // Encoded bytes of the representation, or absent when it cannot be encoded as that type.
    virtual std::optional<Bytes> representationUsingType(BitmapFileType type) const = 0;
};

// What a backend implements for one image.
class ImageImpl {
public:
    virtual ~ImageImpl() = default;
    virtual std::vector<std::shared_ptr<const ImageRepresentationImpl>> representations() const = 0;
    virtual int pixelsWide() const = 0;
    virtual int pixelsHigh() const = 0;
};

// A handle to one representation; reads through an empty handle give absent.
class ImageRepresentation {
public:
    ImageRepresentation() = default;
    explicit ImageRepresentation(std::shared_ptr<const ImageRepresentationImpl> impl)
        : impl_(std::move(impl))
    {
    }

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    std::optional<Bytes> representationUsingType(BitmapFileType type) const;

private:
    std::shared_ptr<const ImageRepresentationImpl> impl_;
};

// A handle to an immutable image; an empty handle is an absent image, and every read through it gives an
// empty list or zero. Copies share the image; equality is identity.
class Image {
public:
    Image() = default;
    explicit Image(std::shared_ptr<const ImageImpl> impl)
        : impl_(std::move(impl))
    {
    }

    // A new image from encoded bytes, decoded by the installed image decoder. Absent bytes, or bytes that
    // are no image, give an absent image; the decoder may also raise a PlatformError.
    static Image initWithData(const std::optional<Bytes>& data);

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    std::vector<ImageRepresentation> representations() const;
    int pixelsWide() const { return impl_ ? impl_->pixelsWide() : 0; }
    int pixelsHigh() const { return impl_ ? impl_->pixelsHigh() : 0; }

    const std::shared_ptr<const ImageImpl>& impl() const noexcept { return impl_; }
    bool operator==(const Image& other) const noexcept { return impl_ == other.impl_; }

private:
    std::shared_ptr<const ImageImpl> impl_;
};

// The backend that turns encoded bytes into images.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // An absent image when the bytes are no image (or too large to decode safely).
    virtual Image imageWithData(const Bytes& data) = 0;
};

} // namespace platform
