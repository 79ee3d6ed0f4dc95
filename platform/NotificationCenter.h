// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    std::optional<UserInfo> userInfo; // absent when the poster sent none
};

// Notifications by name from any sender, delivered on the main thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    virtual ~NotificationCenter() = default;

    // The center installed at start-up.
    static std::shared_ptr<NotificationCenter> defaultCenter();

    // Observes `name` from any sender. `observer` only identifies the registration for removeObserver.
    virtual void addObserver(const void* observer, std::string name, Handler handler) = 0;
    // Ends every registration of `observer`, for every name.
    virtual void removeObserver(const void* observer) = 0;
    // Delivers to every observer of the notification's name; an exception from one handler is logged and
    // the others still run.
    virtual void postNotification(const Notification& notification) = 0;
};

} // namespace platform
