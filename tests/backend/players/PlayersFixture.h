#pragma once

#include "FakeMprisPlayer.h"
#include "RecordingLog.h"
#include "TickGapMeter.h"

#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/Log.h"
#include "platform/PlayerScripting.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisWatcher.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace players_test {

using testsupport::FakeMprisPlayer;
using testsupport::playingTrack;
using testsupport::RecordingLog;
using testsupport::TickGapMeter;

// A watcher on the private bus, a recording notification center, an injected clock, and fake players.
class PlayersFixture : public ::testing::Test {
public:
    PlayersFixture();
    ~PlayersFixture() override;

    // Starts the watcher (after the players that should be there from the start).
    void startWatcher();
    FakeMprisPlayer& addPlayer(
        const QString& busName, QVariantMap properties, bool allowReplacement = false, bool replaceExisting = false);
    void removePlayer(FakeMprisPlayer& player);
    // A round trip to every fake player (so their signals have arrived), then until nothing is in flight.
    void settle();
    void advanceClock(double seconds) { now += static_cast<std::int64_t>(seconds * 1e9); }

    platform::PlayerProxy proxy(const char* identity) const;
    std::vector<platform::Notification> postsNamed(const std::string& name) const;
    const platform::UserInfo& lastUserInfo() const;

    std::int64_t now = 1'000'000'000;
    platform::mpris::BackendOptions options;
    std::shared_ptr<platform::InProcessNotificationCenter> center;
    std::vector<platform::Notification> posts;
    std::unique_ptr<platform::mpris::MprisWatcher> watcher;
    std::shared_ptr<platform::PlayerScripting> scripting;
    std::shared_ptr<platform::Workspace> workspace;
    std::vector<std::unique_ptr<FakeMprisPlayer>> players;
};

// The same, with what the backend logs recorded in `log`.
class LoggedPlayersFixture : public PlayersFixture {
public:
    LoggedPlayersFixture();
    ~LoggedPlayersFixture() override;

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

// The players fixture with the system's bridge on top: the backends installed as the program installs them, so a
// player's behaviour can be followed to the composition's inputs.
class BridgeFixture : public PlayersFixture {
public:
    BridgeFixture();
    ~BridgeFixture() override;

    // Installs the players' backends (and fakes for everything else the bridge uses).
    void install(const platform::mpris::PlayerBackends& backendsOfPlayers);

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();

private:
    platform::Backends saved_;
};

// platform::Value helpers for expectations.
inline platform::Value text(const char* value)
{
    return platform::Value(std::string(value));
}
inline platform::Value integer(std::int64_t value)
{
    return platform::Value(value);
}

// Test images as encoded bytes.
QByteArray pngBytes(int width, int height, unsigned colour = 0xff336699);
// A temporary file with these bytes; its file:// URL.
QString fileUrlWith(const QByteArray& bytes, const QString& name);

} // namespace players_test
