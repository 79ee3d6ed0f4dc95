#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisWatcher.h"

#include <QCoreApplication>

namespace platform::mpris {

PlayerBackends startPlayerBackends(std::shared_ptr<platform::NotificationCenter> center)
{
    // The application object owns the watcher, so it goes while Qt and the bus connection are still there;
    // the proxies and the workspace outlive it safely and then answer as if no player ran.
    return startPlayerBackends(
        QDBusConnection::sessionBus(), std::move(center), BackendOptions {}, QCoreApplication::instance());
}

PlayerBackends startPlayerBackends(
    QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options, QObject* owner)
{
    auto* watcher = new MprisWatcher(std::move(bus), std::move(center), std::move(options), owner);
    return {watcher->playerScripting(), watcher->workspace()};
}

} // namespace platform::mpris
