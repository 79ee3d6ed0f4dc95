// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Timer.h"
#include "platform/View.h"
#include "platform/Window.h"

#include <memory>
#include <mutex>

// The main window's controller: hides the pointer two seconds after it last moved over the content and when
// the window has entered full screen, and lets the window resize only while it goes into full screen.
class WindowController final : public platform::WindowControllerBase,
                               public platform::WindowDelegate,
                               public platform::TrackingOwner,
                               public std::enable_shared_from_this<WindowController> {
public:
    static constexpr double kHideDelaySeconds = 2.0;

    explicit WindowController(std::shared_ptr<platform::Window> window);

    // The pending hide timer, or none.
    std::shared_ptr<platform::Timer> timer() const;
    void setTimer(std::shared_ptr<platform::Timer> timer);

    void mouseMoved(const platform::MouseEvent& event) override;
    void hideMouse(platform::Timer& timer);

    void windowWillEnterFullScreen() override;
    void windowDidEnterFullScreen() override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::Timer> timer_;
};
