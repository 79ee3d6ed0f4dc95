// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <memory>

namespace platform {

// Notifications the application delivered to the user. The program delivers none; clearing is still asked.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    static std::shared_ptr<UserNotificationCenter> defaultUserNotificationCenter();
    virtual void removeAllDeliveredNotifications() = 0;
};

} // namespace platform
