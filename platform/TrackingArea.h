// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Rect.h"

#include <memory>

namespace platform {

struct MouseEvent {
    double x = 0;
    double y = 0;
};

// Who a tracking area reports the pointer to.
class TrackingOwner {
public:
    virtual ~TrackingOwner() = default;
    virtual void mouseMoved(const MouseEvent& event) = 0;
    virtual void mouseEntered(const MouseEvent&) { }
    virtual void mouseExited(const MouseEvent&) { }
};

enum TrackingAreaOptions : unsigned {
    kTrackingMouseEnteredAndExited = 0x001,
    kTrackingMouseMoved = 0x002,
    kTrackingActiveAlways = 0x080,
    kTrackingInVisibleRect = 0x200,
};

// A region of a view whose pointer events reach an owner. The area does not keep its owner alive.
class TrackingArea {
public:
    TrackingArea(Rect rect, unsigned options, std::weak_ptr<TrackingOwner> owner)
        : rect_(rect)
        , options_(options)
        , owner_(std::move(owner))
    {
    }

    Rect rect() const noexcept { return rect_; }
    unsigned options() const noexcept { return options_; }
    std::shared_ptr<TrackingOwner> owner() const { return owner_.lock(); }

private:
    Rect rect_;
    unsigned options_;
    std::weak_ptr<TrackingOwner> owner_;
};

} // namespace platform
