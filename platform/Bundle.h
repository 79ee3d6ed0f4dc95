// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The application's resources.
class Bundle {
public:
    virtual ~Bundle() = default;

    // The bundle of the running application, as installed at start-up.
    static std::shared_ptr<Bundle> mainBundle();

    // The full path of the resource `name`.`type`, or absent when the bundle holds no such file.
    virtual std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const = 0;

    // The image resource called `name` (extension included), decoded, or absent.
    virtual Image imageForResource(std::string_view name) const = 0;
};

} // namespace platform
