// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakeImageDecoder.h"

#include "platform/PlatformError.h"

#include <stdexcept>

namespace fakes {

namespace {

// Plays an image decoder from scripts keyed by the exact bytes a test hands over. The script calls
// store an outcome per byte string, and imageWithData records the call, looks the bytes up, then
// builds an image, answers absent or throws. The label travels from the script into the image and
// on into its representation, which turns it into PNG bytes or fails as its kind says.
class FakeRepresentation final : public platform::ImageRepresentationImpl {
public:
    FakeRepresentation(std::string label, Representations kind)
        : label_(std::move(label))
        , kind_(kind)
    {
    }

    std::optional<platform::Bytes> representationUsingType(platform::BitmapFileType type) const override
    {
        // Tested before the requested type, so this kind throws for non-PNG requests too.
        if (kind_ == Representations::raises)
            throw platform::PlatformError("representation cannot be encoded: " + label_);
        if (kind_ == Representations::noPngData || type != platform::BitmapFileType::png)
            return std::nullopt;
        return pngBytesOf(label_);
    }

private:
    std::string label_;
    Representations kind_;
};

} // namespace

platform::Bytes bytes(std::string_view text)
{
    return platform::Bytes(text.begin(), text.end());
}

FakeImage::FakeImage(std::string label, Representations representations, int width, int height)
    : label_(std::move(label))
    , representations_(representations)
    , width_(width)
    , height_(height)
{
}

std::vector<std::shared_ptr<const platform::ImageRepresentationImpl>> FakeImage::representations() const
{
    if (representations_ == Representations::none)
        return {};
    // The kind goes along unchanged, so png, noPngData and raises differ only once the
    // representation is asked for data.
    return {std::make_shared<FakeRepresentation>(label_, representations_)};
}

platform::Image makeImage(std::string label, Representations representations, int width, int height)
{
    return platform::Image(std::make_shared<FakeImage>(std::move(label), representations, width, height));
}

std::optional<std::string> labelOf(const platform::Image& image)
{
    // An absent image gives a null pointer here, and dynamic_cast of null is null, so it falls
    // through to the absent answer.
    if (const auto* fake = dynamic_cast<const FakeImage*>(image.impl().get()))
        return fake->label();
    return std::nullopt;
}

platform::Bytes pngBytesOf(std::string_view label)
{
    // Label "a" gives the five bytes of "PNG:a", with no terminating zero.
    return bytes("PNG:" + std::string(label));
}

void FakeImageDecoder::decodes(const platform::Bytes& data, std::string label, Representations representations)
{
    // Assignment replaces an earlier script for the same bytes, so the last call wins.
    scripts_[data] = {Outcome::image, std::move(label), representations};
}

void FakeImageDecoder::isNoImage(const platform::Bytes& data)
{
    scripts_[data] = {Outcome::noImage, {}, Representations::none};
}

void FakeImageDecoder::raisesOn(const platform::Bytes& data)
{
    scripts_[data] = {Outcome::platformError, {}, Representations::none};
}

void FakeImageDecoder::raisesOtherFailureOn(const platform::Bytes& data)
{
    scripts_[data] = {Outcome::otherFailure, {}, Representations::none};
}

platform::Image FakeImageDecoder::imageWithData(const platform::Bytes& data)
{
    // Recorded before the lookup, so calls that throw or find no script are listed too.
    decoded.push_back(data);
    const auto script = scripts_.find(data);
    if (script == scripts_.end())
        return {};
    switch (script->second.outcome) {
    case Outcome::image:
        // The label is copied, leaving the script intact for the next call; the size is
        // makeImage's default of 64 by 64.
        return makeImage(script->second.label, script->second.representations);
    case Outcome::noImage:
        return {};
    case Outcome::platformError:
        throw platform::PlatformError("fake decoder refuses these bytes");
    case Outcome::otherFailure:
        throw std::logic_error("fake decoder fails with a failure of another kind");
    }
    return {};
}

} // namespace fakes
