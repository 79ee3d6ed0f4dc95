// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/View.h"

#include <cstdint>
#include <memory>

namespace platform {

inline constexpr std::uint64_t kWindowStyleMaskResizable = 8;

// What a window tells its delegate about its entry into full screen.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual void windowWillEnterFullScreen() { }
    virtual void windowDidEnterFullScreen() { }
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::shared_ptr<View> contentView() const = 0;
    virtual Rect frame() const = 0;
    // The window does not keep its delegate alive.
    virtual void setDelegate(std::weak_ptr<WindowDelegate> delegate) = 0;
    virtual std::uint64_t styleMask() const = 0;
    virtual void setStyleMask(std::uint64_t mask) = 0;
    // Enters full screen, or leaves it when the window is already there.
    virtual void toggleFullScreen() = 0;
};

// The base of a window's controller: holds the window it was made with.
class WindowControllerBase {
public:
    explicit WindowControllerBase(std::shared_ptr<Window> window)
        : window_(std::move(window))
    {
    }
    virtual ~WindowControllerBase() = default;
    std::shared_ptr<Window> window() const { return window_; }

private:
    std::shared_ptr<Window> window_;
};

} // namespace platform
