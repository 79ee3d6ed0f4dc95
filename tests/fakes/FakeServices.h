// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/InProcessNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Workspace.h"

#include <string>
#include <utility>
#include <vector>

namespace fakes {

// The running applications, as a test lists them.
class FakeWorkspace final : public platform::Workspace {
public:
    // Sets the list from bundle identifiers, in order.
    void setRunning(const std::vector<std::string>& bundleIdentifiers);

    std::vector<platform::RunningApplication> runningApplications() const override;

    std::vector<platform::RunningApplication> applications;
    mutable int listings = 0;
};

// Counts how often the delivered user notifications were cleared.
class FakeUserNotificationCenter final : public platform::UserNotificationCenter {
public:
    void removeAllDeliveredNotifications() override { ++removeAllCalls; }
    int removeAllCalls = 0;
};

// The real in-process center (synchronous delivery, an escaping failure logged at the dispatch boundary),
// with a record of every registration and removal.
class FakeNotificationCenter final : public platform::NotificationCenter {
public:
    struct Registration {
        const void* observer;
        std::string name;
        bool operator==(const Registration&) const = default;
    };

    void addObserver(const void* observer, std::string name, Handler handler) override;
    void removeObserver(const void* observer) override;
    void postNotification(const platform::Notification& notification) override;

    // Posts a notification with that name and user information (absent: the poster sent none).
    void post(std::string name, std::optional<platform::UserInfo> userInfo);

    std::vector<Registration> registrations; // every addObserver, in order, removed or not
    std::vector<const void*> removals; // every removeObserver, in order
    int posted = 0;

private:
    platform::InProcessNotificationCenter center_;
};

} // namespace fakes
