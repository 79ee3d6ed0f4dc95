// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/ChosenCompositionBundle.h"

namespace platform::qt {

// Answers one resource name from a stored path and forwards other lookups to the wrapped bundle,
// which must not be null, as forwarding dereferences it.
ChosenCompositionBundle::ChosenCompositionBundle(std::shared_ptr<platform::Bundle> bundle, std::string compositionPath)
    : bundle_(std::move(bundle))
    , compositionPath_(std::move(compositionPath))
{
}

std::optional<std::string> ChosenCompositionBundle::pathForResource(std::string_view name, std::string_view type) const
{
    // Name and type must both match exactly, case included: "ravezavo" with type "png" still goes
    // to the bundle.
    if (name == "ravezavo" && type == "qtz")
        return compositionPath_;
    return bundle_->pathForResource(name, type);
}

platform::Image ChosenCompositionBundle::imageForResource(std::string_view name) const
{
    return bundle_->imageForResource(name);
}

} // namespace platform::qt
