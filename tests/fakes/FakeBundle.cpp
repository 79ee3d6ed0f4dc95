// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakeBundle.h"

#include "platform/PlatformError.h"
#include "tests/fakes/FakeImageDecoder.h"

namespace fakes {

FakeBundle::FakeBundle()
{
    // The icon's name is both its key in the map and the label of the fake image.
    addImage(kIconName, makeImage(kIconName, Representations::png, 128, 128));
}

void FakeBundle::addResource(const std::string& name, const std::string& type, std::string path)
{
    // Keyed by the joined file name, as pathForResource builds it; adding the same name and type
    // again replaces the path.
    paths_[name + "." + type] = std::move(path);
}

void FakeBundle::addImage(const std::string& name, platform::Image image)
{
    images_[name] = std::move(image);
}

void FakeBundle::removeImage(const std::string& name)
{
    images_.erase(name);
}

std::optional<std::string> FakeBundle::pathForResource(std::string_view name, std::string_view type) const
{
    const std::string fileName = std::string(name) + "." + std::string(type);
    // Noted before the search, so lookups that find nothing are listed too.
    pathLookups.push_back(fileName);
    const auto found = paths_.find(fileName);
    if (found == paths_.end())
        return std::nullopt;
    return found->second;
}

platform::Image FakeBundle::imageForResource(std::string_view name) const
{
    imageLookups.emplace_back(name);
    // Counts down once per failing call: with 2, the first two calls throw and the third answers.
    if (imageLookupFailures > 0) {
        --imageLookupFailures;
        throw platform::PlatformError("bundle cannot read " + std::string(name));
    }
    return image(std::string(name));
}

platform::Image FakeBundle::image(const std::string& name) const
{
    const auto found = images_.find(name);
    // An unknown name gives an empty image rather than an error, and asking here leaves
    // imageLookups alone.
    return found == images_.end() ? platform::Image {} : found->second;
}

} // namespace fakes
