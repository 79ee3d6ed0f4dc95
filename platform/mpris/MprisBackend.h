// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/PlayerFilter.h"
#include "platform/mpris/PlayerList.h"

#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"
#include "platform/track/PositionClock.h"

#include "platform/NotificationCenter.h"
#include "platform/NowPlaying.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace platform::mpris {

class MprisWatcher;

// The player backend's timings and limits; the program runs with the defaults, tests and benchmarks shorten
// or lengthen them.
struct BackendOptions {
    int callTimeoutMs = 3000; // every call to a player or to the bus
    int coalesceMs = 30; // a burst of signals for one change becomes one notification
    int artworkWaitMs = 300; // how long a track change waits for its artwork before it is posted anyway
    int positionCheckMs = 5000; // Position has no signal: re-read it this often while playing
    // The shown player's Metadata, PlaybackStatus and Position are read again this often (0: never): VLC
    // signals neither an ICY stream's new title nor a corrected length.
    int refreshMs = 3000;
    // A player that says Playing while the position it reports, seen moving on this track, has stood still
    // this long is shown paused until it moves again.
    int stallAfterMs = 8000;
    // A change of the length alone is posted at most once in this time (Chromium sends ~14 a second while a
    // page's audio loads).
    int lengthOnlyPostMs = 500;
    // A shown player paused or stopped this long hands the display back to the idle scene (0: never).
    std::int64_t idleAfterMs = std::int64_t {30} * 60 * 1000;
    int firstAnswerRetryMs = 1000; // a first GetAll that failed or came late is asked again after this, doubling
    int busCheckMs = 1000; // how often the watcher looks whether the bus is still there
    int reconnectFirstMs = 500; // after losing the bus, the first attempt to reach it again; doubling from there
    int reconnectMostMs = 30000;
    // Reaches the bus again after it went away, on a connection of the given name; runs on a worker thread.
    // Empty: the session bus at the address of the environment.
    std::function<QDBusConnection(const QString& connectionName)> connectBus;
    ArtworkLimits artwork;
    track::MonotonicClock clock = track::steadyClock(); // for positions only; waits use Qt's timers
    PlayerFilter players; // which players are mirrored at all (default: every one)
    // Where the players are registered beside those of other sources (default: a registry of the watcher's own).
    std::shared_ptr<platform::player::PlayerRegistry> registry;
    // What chooses and posts among the registry's players, shared with the other sources (default: one of the
    // watcher's own, on `registry`).
    platform::player::PlayerPresenter* presenter = nullptr;
    // Watching the system bus (system services' players) rather than the session's: only the log lines and
    // the players' ids (prefixed with this) differ.
    bool systemBus = false;
    std::string playerIdPrefix;
};

struct PlayerBackends {
    std::shared_ptr<platform::PlayerScripting> playerScripting;
    std::shared_ptr<platform::Workspace> workspace;
    MprisWatcher* watcher = nullptr; // owned by the application object
    std::shared_ptr<platform::NowPlaying> nowPlaying; // for the feeders that follow the track (the lyrics)
    // The playback rate of the player an identity's proxy speaks for (1 when none): what the player
    // scripting does not tell, for those that pass the position on (a display publishing to others).
    std::function<double(std::string_view identity)> playbackRate;
};

// Connects to the session bus and keeps a live mirror of every MPRIS2 player on it, posting the players'
// notifications on `center`. Call on the GUI thread once the Qt application object exists. Without a
// session bus it logs one line and answers as if no player were running. `players` leaves players out.
PlayerBackends startPlayerBackends(std::shared_ptr<platform::NotificationCenter> center, PlayerFilter players = {},
    std::int64_t idleAfterMs = BackendOptions {}.idleAfterMs);

// At start-up: lets the players already running on the watched buses answer (their state, track and
// artwork) for at most `boundMs`, and `presenter` (when given) choose among them, so that the display's first
// look finds them and its first frame shows the track. Runs the event loop meanwhile; returns as soon as no
// call is in flight (at once after the bus's list when no player is on it), and never waits longer than the
// bound for a player that does not answer. Whether everything had answered.
bool awaitFirstAnswers(
    const std::vector<MprisWatcher*>& watchers, const player::PlayerPresenter* presenter, int boundMs);

// --list-players: prints the players on the session bus; 0, or 1 when the bus cannot be asked. Needs the Qt
// application object, not a display.
int printSessionPlayers(const PlayerFilter& players);

// The MPRIS2 players of the session bus, the system bus (system services: an AirPlay receiver) or both, each
// bus watched on its own with the same filter, every player registered into `registry` beside the other
// sources' and posted by `presenter`. The application object owns the watchers.
struct Buses {
    bool session = true;
    bool system = true;
};
std::vector<MprisWatcher*> startBusWatchers(Buses buses, std::shared_ptr<platform::NotificationCenter> center,
    std::shared_ptr<player::PlayerRegistry> registry, player::PlayerPresenter* presenter, PlayerFilter players);
// --list-players for those buses: the text for each, and whether every bus asked could be.
PlayerListing describeBusPlayers(Buses buses, const PlayerFilter& players);

// The same with its parts exposed: a given bus and options (tests use a private bus); `owner` owns the
// watcher.
PlayerBackends startPlayerBackends(
    QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options, QObject* owner);

} // namespace platform::mpris
