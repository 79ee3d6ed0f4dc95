// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/Application.h"
#include "src/AppDelegate.h"

#include <memory>

int main(int argc, char** argv)
{
    // The main interface file names its delegate by this class name.
    platform::Application::registerDelegateClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
    return platform::applicationMain(argc, argv);
}
