#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisNowPlaying.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/PlayerList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace platform::mpris {

PlayerBackends startPlayerBackends(
    std::shared_ptr<platform::NotificationCenter> center, PlayerFilter players, std::int64_t idleAfterMs)
{
    BackendOptions options;
    options.players = std::move(players);
    options.idleAfterMs = idleAfterMs;
    // The application object owns the watcher, so it goes while Qt and the bus connection are still there;
    // the proxies and the workspace outlive it safely and then answer as if no player ran.
    return startPlayerBackends(
        QDBusConnection::sessionBus(), std::move(center), std::move(options), QCoreApplication::instance());
}

bool awaitFirstAnswers(const PlayerBackends& players, int boundMs)
{
    MprisWatcher* watcher = players.watcher;
    if (!watcher || !watcher->busConnected())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // The watcher tells no moment of being settled: it is looked at every few milliseconds.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (watcher->settled() || clock.elapsed() >= boundMs)
            loop.quit();
    });
    look.start();
    if (!watcher->settled())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher->settled();
}

int printSessionPlayers(const PlayerFilter& players)
{
    const PlayerListing listing = describePlayers(QDBusConnection::sessionBus(), players);
    std::fputs(listing.text.c_str(), listing.listed ? stdout : stderr);
    return listing.listed ? 0 : 1;
}

PlayerBackends startPlayerBackends(
    QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options, QObject* owner)
{
    auto* watcher = new MprisWatcher(std::move(bus), std::move(center), std::move(options), owner);
    auto rate = [registry = std::shared_ptr<const player::PlayerRegistry>(watcher->registry())](
                    std::string_view identity) { return registry->rate(identity); };
    return {watcher->playerScripting(), watcher->workspace(), watcher, std::make_shared<MprisNowPlaying>(watcher),
        std::move(rate)};
}

} // namespace platform::mpris
