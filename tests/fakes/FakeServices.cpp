// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakeServices.h"

namespace fakes {

void FakeWorkspace::setRunning(const std::vector<std::string>& bundleIdentifiers)
{
    applications.clear();
    for (const auto& identifier : bundleIdentifiers)
        applications.push_back({identifier});
}

std::vector<platform::RunningApplication> FakeWorkspace::runningApplications() const
{
    // Counted although the method is const, so a test can tell how often the list was asked for.
    ++listings;
    return applications;
}

void FakeNotificationCenter::addObserver(const void* observer, std::string name, Handler handler)
{
    // The record takes a copy of the name before the next line moves the original into the real
    // center.
    registrations.push_back({observer, name});
    center_.addObserver(observer, std::move(name), std::move(handler));
}

void FakeNotificationCenter::removeObserver(const void* observer)
{
    removals.push_back(observer);
    center_.removeObserver(observer);
}

void FakeNotificationCenter::postNotification(const platform::Notification& notification)
{
    // Counted before delivery, so a handler that looks at `posted` already sees its own
    // notification included.
    ++posted;
    center_.postNotification(notification);
}

void FakeNotificationCenter::post(std::string name, std::optional<platform::UserInfo> userInfo)
{
    // Goes through the override, so notifications sent this way are counted too.
    postNotification({std::move(name), std::move(userInfo)});
}

} // namespace fakes
