// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Bundle.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::qt {

// The program's bundle with another composition in place of its own ravezavo.qtz (the setting
// composition = PATH). The path is answered even when there is no file there, so that the composition
// view's failed load names it; every other resource is the bundle's.
class ChosenCompositionBundle final : public platform::Bundle {
public:
    ChosenCompositionBundle(std::shared_ptr<platform::Bundle> bundle, std::string compositionPath);

    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const override;
    platform::Image imageForResource(std::string_view name) const override;

private:
    std::shared_ptr<platform::Bundle> bundle_;
    std::string compositionPath_;
};

} // namespace platform::qt
