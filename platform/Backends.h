// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/CompositionView.h"
#include "platform/Cursor.h"
#include "platform/Image.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"
#include "platform/Timer.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>

namespace platform {

// The services the class-level entry points forward to. The real program installs them once, on its way
// into the application loop; tests install fakes through the same door.
struct Backends {
    std::shared_ptr<ImageDecoder> imageDecoder;
    std::shared_ptr<Bundle> mainBundle;
    std::shared_ptr<LogSink> log;
    std::shared_ptr<PlayerScripting> playerScripting;
    std::shared_ptr<NotificationCenter> notificationCenter;
    std::shared_ptr<UserNotificationCenter> userNotificationCenter;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<RunLoop> runLoop;
    std::shared_ptr<CursorControl> cursor;
    std::shared_ptr<ApplicationControl> application;
    std::function<std::shared_ptr<CompositionView>(Rect)> makeCompositionView;
};

void installBackends(Backends backends);
const Backends& installedBackends();

} // namespace platform
