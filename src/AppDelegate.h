// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Application.h"
#include "platform/CompositionView.h"
#include "platform/Window.h"

#include <memory>
#include <mutex>
#include <string>

class Notif;
class WindowController;

// The application's delegate and the root of ownership: it builds the display once launching has finished and
// then holds the composition view, the bridge and the window controller until the process ends.
class AppDelegate final : public platform::ApplicationDelegate,
                          public platform::KeyValueObserver,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate() = default;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The main window, set from the main interface file; not owned.
    platform::Window* window() const noexcept { return window_; }
    void setWindow(platform::Window* window) override { window_ = window; }

    std::shared_ptr<Notif> notif() const;
    void setNotif(std::shared_ptr<Notif> notif);
    std::shared_ptr<platform::CompositionView> qcView() const;
    void setQcView(std::shared_ptr<platform::CompositionView> qcView);
    std::shared_ptr<WindowController> myController() const;
    void setMyController(std::shared_ptr<WindowController> myController);

    void applicationDidFinishLaunching() override;
    void observeValueForKeyPath(
        const std::string& keyPath, const void* object, const platform::KeyValueChange& change, void* context) override;

private:
    platform::Window* window_ = nullptr;
    mutable std::mutex mutex_; // guards the three owned fields
    std::shared_ptr<Notif> notif_;
    std::shared_ptr<platform::CompositionView> qcView_;
    std::shared_ptr<WindowController> myController_;
};
