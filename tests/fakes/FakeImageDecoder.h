// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

platform::Bytes bytes(std::string_view text);

// How the representations of a fake image answer.
enum class Representations {
    png, // one representation answering PNG bytes ("PNG:" + label)
    none, // no representation at all
    noPngData, // one representation that answers absent to every request
    raises, // one representation whose request raises platform::PlatformError
};

// An image identified by a label, so a test can tell which one it got. Every fake image is a new object:
// two images with the same label are still different images (equality is identity).
class FakeImage final : public platform::ImageImpl {
public:
    FakeImage(std::string label, Representations representations, int width, int height);
    std::vector<std::shared_ptr<const platform::ImageRepresentationImpl>> representations() const override;
    int pixelsWide() const override { return width_; }
    int pixelsHigh() const override { return height_; }
    const std::string& label() const { return label_; }

private:
    std::string label_;
    Representations representations_;
    int width_;
    int height_;
};

platform::Image makeImage(
    std::string label, Representations representations = Representations::png, int width = 64, int height = 64);
// The label of a fake image; absent for an absent image or one that is not a fake.
std::optional<std::string> labelOf(const platform::Image& image);
// The bytes a fake image's PNG representation answers.
platform::Bytes pngBytesOf(std::string_view label);

// An image decoder scripted by the bytes it is handed. Bytes that no script names are no image.
class FakeImageDecoder final : public platform::ImageDecoder {
public:
    // These bytes decode to a new fake image with that label on every call.
    void decodes(
        const platform::Bytes& data, std::string label, Representations representations = Representations::png);
    // These bytes are no image: the decoder answers absent.
    void isNoImage(const platform::Bytes& data);
    // Decoding these bytes raises platform::PlatformError.
    void raisesOn(const platform::Bytes& data);
    // Decoding these bytes raises a failure of another kind (std::logic_error).
    void raisesOtherFailureOn(const platform::Bytes& data);

    platform::Image imageWithData(const platform::Bytes& data) override;

    std::vector<platform::Bytes> decoded; // every call, in order

private:
    enum class Outcome { image, noImage, platformError, otherFailure };
    struct Script {
        Outcome outcome;
        std::string label;
        Representations representations;
    };
    std::map<platform::Bytes, Script> scripts_;
};

} // namespace fakes
