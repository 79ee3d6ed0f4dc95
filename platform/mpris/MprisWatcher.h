// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/BusReader.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisPlayer.h"
#include "platform/mpris/PlayerAdmission.h"

#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"

#include "platform/NotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::mpris {

// The two player identities the system knows (platform/PlayerNames.h), and how MPRIS2 players map onto
// them: Spotify, and the other player that stands for every other MPRIS2 player.
enum class Identity { otherPlayer, spotify };

// The identity a bus name stands for: Spotify and clients of the same service (also instance-suffixed),
// every other MPRIS2 player as the other player; none for playerctld (it mirrors another player, which is on the bus
// itself) and for names that are no MPRIS2 player.
std::optional<Identity> identityOfBusName(const QString& busName);
// The system's name of an identity (platform/PlayerNames.h).
const char* identityName(Identity identity);

// Watches the bus for MPRIS2 players, keeps a mirror of each, answers the player scripting and the
// workspace from the mirrors, and posts each identity's notification on the center when what it shows
// changes. Lives on the GUI thread; nothing in it waits for a player, and what players send is read (decoded and
// cut to what is kept) on its reader's thread.
class MprisWatcher final : public QObject {
    Q_OBJECT
public:
    MprisWatcher(QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options = {},
        QObject* parent = nullptr);
    ~MprisWatcher() override;

    std::shared_ptr<platform::PlayerScripting> playerScripting();
    std::shared_ptr<platform::Workspace> workspace();
    // Where the mirrors' models are registered: the watcher's own unless the options name one.
    const std::shared_ptr<player::PlayerRegistry>& registry() const { return registry_; }

    // The player an identity's proxy speaks for, by the registry's rule, among this watcher's players.
    const MprisPlayer* selectedPlayer(Identity identity) const;
    bool isRunning(Identity identity) const;
    std::vector<platform::RunningApplication> runningApplications() const;

    // The user information an identity's notification would carry now (test and benchmark aid).
    std::optional<platform::UserInfo> currentUserInfo(Identity identity) const;
    // No call to a player or the bus is in flight, no artwork fetch, no notification waiting (what the start
    // waits for; it never waits itself).
    bool callsSettled() const;
    // That, and nothing the bus has delivered is left to apply (test and benchmark aid: when the rest is
    // settled, this waits for the reader's thread to read what is queued there).
    bool settled() const { return callsSettled() && reader_.caughtUp(); }
    // The thread that reads the players' messages, and a wait until it has read what the bus queued for it
    // (test aids).
    const QThread* readerThread() const { return reader_.thread(); }
    void awaitReader() const { reader_.awaitRead(); }
    // Bus names with anything kept for them (test and benchmark aid): only those on the bus, or being asked about.
    std::size_t namesTracked() const { return players_.size() + ownerQueries_.size(); }
    // The bus is there (it may go away, and come back at the same address).
    bool busConnected() const { return busConnected_; }
    // Reads the shown player's properties again (the refresh timer's work; tests call it themselves).
    void refreshShownPlayer();

    // The player whose track the display shows, when it is one of this watcher's: the chosen player of the
    // identity posted last.
    const MprisPlayer* shownPlayer() const;
    // What chooses and posts among every source's players: the options' one, else the watcher's own.
    player::PlayerPresenter* presenter() const { return presenter_; }
    // Told after every evaluation, that is after any player's track, play state, position or rate may have
    // changed (the lyrics follow the clock this way).
    void setEvaluationListener(std::function<void()> listener);

private:
    // How the reader's thread reads each signal, and what is done with it here.
    SignalReaders signalReaders();
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void watchBus();
    void unwatchBus();
    // The players that a signal's sender owns (a unique name may own more than one MPRIS2 name).
    template <typename Deliver> void deliver(const QString& sender, Deliver deliver);
    void checkBus();
    void reconnect();
    void listNames();
    void askOwner(const QString& name);
    void addPlayer(const QString& name, const QString& owner);
    void removePlayer(const QString& name);
    void forgetPlayers();
    // The mirror a registered model comes from; null for a model of another source.
    const MprisPlayer* mirrorOf(const player::PlayerModel& model) const;
    void scheduleEvaluation();
    std::string busLabel() const; // "the session bus", "the system bus"

    QDBusConnection bus_;
    std::shared_ptr<platform::NotificationCenter> center_;
    BackendOptions options_;
    std::shared_ptr<player::PlayerRegistry> registry_;
    player::PlayerPresenter* presenter_ = nullptr;
    ArtworkLoader artworkLoader_;
    PlayerAdmission admission_;
    std::map<QString, std::unique_ptr<MprisPlayer>> players_;
    // Names with a GetNameOwner in flight; true once an owner change made its answer stale. Nothing else is
    // kept for a name that is not on the bus (browsers make a new name per tab).
    std::map<QString, bool> ownerQueries_;
    int busCallsPending_ = 0;
    QTimer refresh_;

    bool busConnected_ = false;
    QTimer busCheck_;
    QTimer reconnect_;
    int reconnectDelayMs_ = 0;
    int connectionsMade_ = 0;
    QString ownConnection_; // the name of the connection made after a loss, when there is one
    QPointer<QThread> connecting_;
    // Last, so that it stops first: nothing it reads is handed to what is already gone.
    BusReader reader_;
};

} // namespace platform::mpris
