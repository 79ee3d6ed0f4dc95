/*
 * Keeps a list of registrations behind a mutex and delivers each notification synchronously, in
 * order of registration, to the handlers whose name matches. Posting holds the lock only to copy
 * or check the list, never while a handler runs.
 */
#include "platform/InProcessNotificationCenter.h"
#include "platform/DispatchBoundary.h"

#include <algorithm>

namespace platform {

void InProcessNotificationCenter::addObserver(const void* observer, std::string name, Handler handler)
{
    std::lock_guard lock(mutex_);
    // The handler's shared pointer doubles as the registration's identity, since one observer may
    // register several times, even for one name.
    registrations_.push_back({observer, std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void InProcessNotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [observer](const Registration& r) { return r.observer == observer; });
}

void InProcessNotificationCenter::postNotification(const Notification& notification)
{
    // Handlers may add or remove observers while they run: deliver to a snapshot, and skip a registration
    // that an earlier handler of this delivery removed.
    std::vector<Registration> snapshot;
    {
        // The lock ends with this block: std::mutex is not recursive, so a handler calling
        // addObserver under it would deadlock.
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_)
            if (registration.name == notification.name)
                snapshot.push_back(registration);
    }
    for (const auto& registration : snapshot) {
        bool stillRegistered = false;
        {
            std::lock_guard lock(mutex_);
            // An observer removed and added again during this delivery has a new handler pointer,
            // so its old entry is skipped and the new one waits for the next notification.
            stillRegistered = std::any_of(registrations_.begin(), registrations_.end(),
                [&](const Registration& r) { return r.handler == registration.handler; });
        }
        if (stillRegistered)
            runAtDispatchBoundary(notification.name, [&] { (*registration.handler)(notification); });
    }
}

} // namespace platform
