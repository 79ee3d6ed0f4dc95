// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// The object the main interface file names as the application's delegate.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Set from the main interface file during launch; the window is not owned by the delegate.
    virtual void setWindow(Window* window) = 0;
    virtual void applicationDidFinishLaunching() = 0;
};

// The application object's controls, as a backend implements them.
class ApplicationControl {
public:
    virtual ~ApplicationControl() = default;
    virtual void terminate() = 0;
};

class Application {
public:
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

    // Makes a delegate class known by the name the main interface file uses for it.
    static void registerDelegateClass(const std::string& name, DelegateFactory factory);
    static std::shared_ptr<ApplicationDelegate> makeDelegate(const std::string& name);

    // Asks the application to end; the loop quits once the current event has been handled.
    static void terminate();
};

// Installs the real backends, loads the main interface file, runs the application loop and returns its exit
// code. Takes the command line unchanged (the toolkit takes its own options from it).
int applicationMain(int argc, char** argv);

} // namespace platform
