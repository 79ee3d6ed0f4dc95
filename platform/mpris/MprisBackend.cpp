// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisNowPlaying.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/PlayerList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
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

bool awaitFirstAnswers(
    const std::vector<MprisWatcher*>& watchers, const player::PlayerPresenter* presenter, int boundMs)
{
    std::vector<QPointer<MprisWatcher>> watched;
    for (MprisWatcher* watcher : watchers)
        if (watcher && watcher->busConnected())
            watched.emplace_back(watcher);
    const auto settled = [&] {
        return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return !w || w->callsSettled(); })
            && (!presenter || presenter->settled());
    };
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // Nothing tells the moment all is settled: it is looked at every few milliseconds.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (settled() || clock.elapsed() >= boundMs)
            loop.quit();
    });
    look.start();
    if (!settled())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return settled();
}

int printSessionPlayers(const PlayerFilter& players)
{
    const PlayerListing listing = describePlayers(QDBusConnection::sessionBus(), players);
    std::fputs(listing.text.c_str(), listing.listed ? stdout : stderr);
    return listing.listed ? 0 : 1;
}

std::vector<MprisWatcher*> startBusWatchers(Buses buses, std::shared_ptr<platform::NotificationCenter> center,
    std::shared_ptr<player::PlayerRegistry> registry, player::PlayerPresenter* presenter, PlayerFilter players)
{
    std::vector<MprisWatcher*> watchers;
    BackendOptions options;
    options.players = std::move(players);
    options.registry = std::move(registry);
    options.presenter = presenter;
    if (buses.session)
        watchers.push_back(
            new MprisWatcher(QDBusConnection::sessionBus(), center, options, QCoreApplication::instance()));
    if (buses.system) {
        // Its players' ids must not meet the session's: the same player may run on both (vlc as a service).
        options.systemBus = true;
        options.playerIdPrefix = "system:";
        options.connectBus
            = [](const QString& name) { return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name); };
        watchers.push_back(
            new MprisWatcher(QDBusConnection::systemBus(), center, options, QCoreApplication::instance()));
    }
    return watchers;
}

PlayerListing describeBusPlayers(Buses buses, const PlayerFilter& players)
{
    const std::string none = "no MPRIS2 player on the ";
    PlayerListing session {true, {}};
    PlayerListing system {true, {}};
    if (buses.session)
        session = describePlayers(QDBusConnection::sessionBus(), players, 2000, "session bus");
    if (buses.system)
        system = describePlayers(QDBusConnection::systemBus(), players, 2000, "system bus");
    // A bus asked for alone must answer; beside the session bus, a machine without a system bus (a container)
    // simply has no players there.
    if (!session.listed)
        return session;
    if (!system.listed && !buses.session)
        return system;
    std::string text;
    for (const PlayerListing* one : {&session, &system})
        if (one->listed && one->text.rfind(none, 0) != 0)
            text += one->text;
    if (text.empty())
        text = none
            + (buses.session && buses.system ? "session or system bus\n"
                    : buses.session          ? "session bus\n"
                                             : "system bus\n");
    return {true, text};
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
