// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/LayoutConstraint.h"
#include "platform/Rect.h"
#include "platform/TrackingArea.h"

#include <memory>
#include <vector>

namespace platform {

// A rectangle on screen that holds subviews.
class View {
public:
    virtual ~View() = default;
    virtual Rect frame() const = 0;
    virtual void addSubview(const std::shared_ptr<View>& subview) = 0;
    virtual void addConstraints(const std::vector<LayoutConstraint>& constraints) = 0;
    virtual void addTrackingArea(const std::shared_ptr<TrackingArea>& area) = 0;
    virtual void setTranslatesAutoresizingMaskIntoConstraints(bool translates) = 0;
};

} // namespace platform
