// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Bundle.h"

#include <map>
#include <string>
#include <vector>

namespace fakes {

// The application's resources, by name. It starts with the icon "icon_128x128.png" (a fake image labelled
// with that name); a test removes it to stand for a bundle without it.
class FakeBundle final : public platform::Bundle {
public:
    static constexpr const char* kIconName = "icon_128x128.png";

    FakeBundle();

    // pathForResource answers `path` for `name`.`type`.
    void addResource(const std::string& name, const std::string& type, std::string path);
    void addImage(const std::string& name, platform::Image image);
    void removeImage(const std::string& name);

    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const override;
    platform::Image imageForResource(std::string_view name) const override;

    // The image the bundle answers for `name` now (absent when it holds none).
    platform::Image image(const std::string& name) const;

    // The next this many imageForResource calls raise platform::PlatformError (still counted).
    mutable int imageLookupFailures = 0;
    mutable std::vector<std::string> imageLookups; // every imageForResource name, in order
    mutable std::vector<std::string> pathLookups; // every pathForResource "name.type", in order

private:
    std::map<std::string, std::string> paths_;
    std::map<std::string, platform::Image> images_;
};

} // namespace fakes
