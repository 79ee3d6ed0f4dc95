// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/NotificationCenter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The center the program uses: in-process, synchronous delivery on the posting (main) thread.
class InProcessNotificationCenter final : public NotificationCenter {
public:
    void addObserver(const void* observer, std::string name, Handler handler) override;
    void removeObserver(const void* observer) override;
    void postNotification(const Notification& notification) override;

private:
    struct Registration {
        const void* observer;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Registration> registrations_;
};

} // namespace platform
