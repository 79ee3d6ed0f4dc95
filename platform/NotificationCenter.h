#pragma once

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Notifications the application delivered to the user. The program delivers none; clearing is still asked.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    static std::shared_ptr<UserNotificationCenter> defaultUserNotificationCenter();
    virtual void removeAllDeliveredNotifications() = 0;
};

} // namespace platform
