// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/UserNotificationCenter.h"

namespace platform::qt {

// The program shows no desktop notifications of its own, so there is never anything delivered to clear.
class QtUserNotifications final : public platform::UserNotificationCenter {
public:
    void removeAllDeliveredNotifications() override { }
};

} // namespace platform::qt
