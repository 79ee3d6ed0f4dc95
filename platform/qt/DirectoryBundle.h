// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Bundle.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform::qt {

// The application's resources as the files of one folder. A resource is named, never addressed by path:
// a name that could leave the folder finds nothing.
class DirectoryBundle final : public platform::Bundle {
public:
    // `decoder` decodes image resources; without one a QtImageDecoder does.
    explicit DirectoryBundle(std::string resourceDirectory, std::shared_ptr<platform::ImageDecoder> decoder = nullptr);

    // The resources of the running program: <folder of the executable>/../share/ravezavo, the same shape in
    // the build tree as in an installed prefix.
    static std::shared_ptr<DirectoryBundle> forRunningExecutable();

    const std::string& resourceDirectory() const noexcept { return resourceDirectory_; }

    // The path of the regular file `name`.`type` (just `name` when `type` is empty) in the folder. When it is
    // missing or no regular file (a folder, a FIFO, a device), one log line says which path and why, once
    // per path: the caller's own line (a failed load) does not know.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const override;

    // The file `name` in the folder, decoded; absent when there is no such file or it is no image.
    platform::Image imageForResource(std::string_view name) const override;

private:
    std::string resourceDirectory_;
    std::shared_ptr<platform::ImageDecoder> decoder_;
    mutable std::set<std::string> reportedMissing_;
};

} // namespace platform::qt
