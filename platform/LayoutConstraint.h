// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class View;

// One edge of a view pinned to the same edge of its container, with no gap.
enum class LayoutEdge { leading, trailing, top, bottom };

struct LayoutConstraint {
    std::shared_ptr<View> item;
    LayoutEdge edge;

    // Constraints from a visual format. Only the edge-pinning formats "H:|[name]|" and "V:|[name]|" are
    // understood, with `name` a key of `views`; anything else raises a PlatformError. Options and metrics
    // are accepted for the caller's sake and have no effect.
    static std::vector<LayoutConstraint> constraintsWithVisualFormat(std::string_view format, unsigned options,
        const std::map<std::string, double>* metrics, const std::map<std::string, std::shared_ptr<View>>& views);
};

} // namespace platform
