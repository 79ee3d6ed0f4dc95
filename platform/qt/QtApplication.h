// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Application.h"
#include "platform/settings/Settings.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::qt {

class QtWindow;
class ScreenFollower;

// The application loop on QGuiApplication (which must exist): loads the main interface file, makes the main
// window and the delegate it names, and runs until terminated or the window is closed.
class QtApplication final : public platform::ApplicationControl {
public:
    QtApplication();
    ~QtApplication() override;

    // The screen the window opens on and follows as screens come and go (before run).
    void setScreenChoice(settings::ScreenChoice choice) { screenChoice_ = std::move(choice); }

    // Shows the window and, once the loop runs, tells the delegate that launching has finished. Returns the
    // loop's exit code; a file that cannot be used is one log line and exit code 1.
    int run(const std::optional<std::string>& interfaceFilePath);

    // Quits the loop once the current event has been handled. A program that ends itself while it is still
    // launching did not start, and exits with code 1.
    void terminate() override;
    // Whether the run ended because the launch itself failed (the composition did not load).
    bool launchFailed() const { return launchFailed_; }

    // Releases the delegate and then the window, while the toolkit still exists.
    void shutDown();

    QtWindow* window() const noexcept { return window_.get(); }
    const std::shared_ptr<platform::ApplicationDelegate>& delegate() const noexcept { return delegate_; }

private:
    bool launching_ = false;
    bool launchFailed_ = false;
    settings::ScreenChoice screenChoice_;
    std::shared_ptr<QtWindow> window_;
    std::unique_ptr<ScreenFollower> screens_;
    std::shared_ptr<platform::ApplicationDelegate> delegate_;
};

} // namespace platform::qt
