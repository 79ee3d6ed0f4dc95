// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Players coming, going, handing their name over, and hanging.
#include "PlayersFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace players_test {
namespace {

using namespace std::string_literals;

const QString kVlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");
const QString kMpv = QStringLiteral("org.mpris.MediaPlayer2.mpv");
const QString kSpotify = QStringLiteral("org.mpris.MediaPlayer2.spotify");

QVariantMap paused(QVariantMap properties)
{
    properties[QStringLiteral("PlaybackStatus")] = QStringLiteral("Paused");
    return properties;
}

using Lifecycle = PlayersFixture;

TEST_F(Lifecycle, PlayerAppearingIsListedAndPostedAndVanishingShowsTheIdleScene)
{
    startWatcher();
    EXPECT_TRUE(workspace->runningApplications().empty());

    FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    settle();
    ASSERT_EQ(workspace->runningApplications().size(), 1u);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, "com.apple.iTunes.playerInfo");
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Playing"));
    EXPECT_EQ(proxy("com.apple.iTunes").version(), std::optional("11.0.3"s));

    removePlayer(vlc);
    settle();
    EXPECT_TRUE(workspace->runningApplications().empty());
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Stopped"));
    EXPECT_FALSE(lastUserInfo().count("Name")) << "its last track must not stay on the display as if paused";
    // A player that is not running answers absent values and zeros.
    const auto gone = proxy("com.apple.iTunes");
    EXPECT_FALSE(gone.version());
    EXPECT_EQ(gone.playerState(), 0u);
    EXPECT_EQ(gone.realPlayerPosition(), 0.0);
    EXPECT_FALSE(gone.currentTrack());
}

TEST_F(Lifecycle, PlayerFoundPausedAtStartUpDoesNotTakeTheDisplay)
{
    addPlayer(kVlc, paused(playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"))));
    startWatcher();
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(proxy("com.apple.iTunes").playerState(), platform::kPlayerStatePaused);
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("One"s));
}

TEST_F(Lifecycle, NameHandedToAnotherOwnerFollowsTheNewOwnerOnly)
{
    FakeMprisPlayer& first = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")), true);
    startWatcher();
    ASSERT_EQ(posts.size(), 1u);

    addPlayer(kVlc, playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two")), false, true);
    settle();
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_EQ(workspace->runningApplications().size(), 1u);

    // The first owner lost the name; what it still sends is no longer this player's.
    first.change(playingTrack(QStringLiteral("/t/3"), QStringLiteral("Stale")));
    settle();
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("Two"s));
}

TEST_F(Lifecycle, PlayingPlayerIsChosenOverPausedAndTheMostRecentlyActiveAmongEquals)
{
    FakeMprisPlayer& mpv = addPlayer(kMpv, paused(playingTrack(QStringLiteral("/m/1"), QStringLiteral("Mpv"))));
    FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/v/1"), QStringLiteral("Vlc")));
    startWatcher();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("Vlc"s));

    mpv.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    settle();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("Mpv"s)) << "both play: the latest";
    EXPECT_EQ(lastUserInfo().at("Name"), text("Mpv"));

    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    settle();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("Mpv"s)) << "playing beats paused";
}

TEST_F(Lifecycle, LastPlayerOfTheShownIdentityLeavingHandsTheDisplayToTheOther)
{
    addPlayer(kSpotify, playingTrack(QStringLiteral("/s/1"), QStringLiteral("Spot")));
    startWatcher();
    FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/v/1"), QStringLiteral("Vlc")));
    settle();
    ASSERT_EQ(posts.size(), 2u);

    removePlayer(vlc);
    settle();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2].name, "com.spotify.client.PlaybackStateChanged");
    EXPECT_EQ(posts[2].userInfo->at("Name"), text("Spot"));
}

TEST_F(Lifecycle, BurstOfSignalsGivesOneNotificationWithTheFinalState)
{
    FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    startWatcher();
    ASSERT_EQ(posts.size(), 1u);
    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    settle();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Paused"));

    // A change that the notification does not carry posts nothing.
    vlc.change({{QStringLiteral("Volume"), 0.5}});
    settle();
    EXPECT_EQ(posts.size(), 2u);
}

using LoggedLifecycle = LoggedPlayersFixture;

TEST_F(LoggedLifecycle, AFloodIsTakenAsItsNewestStateNotSignalBySignal)
{
    FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/t/0"), QStringLiteral("Zero")));
    startWatcher();
    constexpr int kSignals = 300;
    for (int i = 1; i <= kSignals; ++i)
        vlc.change(playingTrack(QStringLiteral("/flood/%1").arg(i), QStringLiteral("Flood %1").arg(i),
            QStringLiteral("ftp://cover/%1.png").arg(i)));
    // Until all of them wait in this thread's queue, as behind a display busy drawing: the bus answers each
    // connection's call after what that connection sent before it, and hands us the signals ahead of the
    // answer; the watcher's reader has read them all once it has read what came before our wait.
    const auto getId = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    ASSERT_EQ(vlc.connection().call(getId, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(QDBusConnection::sessionBus().call(getId, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    watcher->awaitReader();
    settle();
    EXPECT_EQ(lastUserInfo().at("Name"), text("Flood 300"));
    // Each track's artwork is fetched only if the track is still current once the waiting signals are read.
    EXPECT_LE(log->count("scheme \"ftp\" refused"), 2) << log->text().substr(0, 2000);
}

TEST_F(Lifecycle, HungPlayerNeverStallsTheGuiThread)
{
    options.callTimeoutMs = 1500;
    FakeMprisPlayer& hung = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    hung.hang = true;
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    scripting = watcher->playerScripting();
    workspace = watcher->workspace();

    // A 10 ms timer, and a read through the proxy at every tick, while the player holds our GetAll.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 at = clock.elapsed();
        longestGap = std::max(longestGap, at - last);
        last = at;
        ++ticks;
        (void)proxy("com.apple.iTunes").playerState();
        (void)workspace->runningApplications();
    });
    ticker.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hung.callsHeld() > 0; }));
    const bool overLong = QTest::qWaitFor([&] { return clock.elapsed() >= 1000; }, 3000);
    ticker.stop();

    ASSERT_TRUE(overLong);
    EXPECT_GE(hung.callsHeld(), 1) << "the call was pending all along";
    EXPECT_GT(ticks, 20);
    EXPECT_LT(longestGap, 500) << "a waiting GUI thread would have stalled for the whole call";
    EXPECT_EQ(workspace->runningApplications().size(), 1u);
    EXPECT_EQ(proxy("com.apple.iTunes").playerState(), platform::kPlayerStateStopped);
    EXPECT_TRUE(posts.empty());

    // Once the call has timed out the player is still there, showing nothing; when it speaks, it is asked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->settled(); }, 5000));
    hung.hang = false;
    hung.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    settle();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("One"s));
}

// A player that crashes while it holds our first call leaves nothing behind, and the player beside it is
// shown as if nothing had happened.
// At start-up the display lets the players already running answer before its first look, so that its first
// frame shows the track; a player that does not answer only costs the bound, and then the display goes on.
TEST_F(Lifecycle, TheStartWaitsForPlayersAlreadyRunningWithinItsBound)
{
    struct Row {
        const char* what;
        bool hung;
    };
    for (const Row row : {Row {"an answering player", false}, Row {"a hung player", true}}) {
        SCOPED_TRACE(row.what);
        players.clear();
        FakeMprisPlayer& vlc = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
        vlc.hang = row.hung;
        watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
        scripting = watcher->playerScripting();
        workspace = watcher->workspace();
        // Nothing is known before the wait: the mirror fills asynchronously.
        EXPECT_FALSE(watcher->isRunning(platform::mpris::Identity::otherPlayer));
        const bool answered = platform::mpris::awaitFirstAnswers({watcher.get()}, nullptr, row.hung ? 300 : 10'000);
        EXPECT_EQ(answered, !row.hung);
        // What the first look reads right after the wait, without any further event processing.
        if (row.hung)
            EXPECT_FALSE(proxy("com.apple.iTunes").currentTrack().name().has_value());
        else
            EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("One"s));
        watcher.reset();
    }
    // Without any player the wait ends as soon as the bus has listed its names.
    players.clear();
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    EXPECT_TRUE(platform::mpris::awaitFirstAnswers({watcher.get()}, nullptr, 10'000));
}

TEST_F(Lifecycle, PlayerThatDiesHoldingOurCallLeavesNothingBehind)
{
    options.callTimeoutMs = 20'000; // the end of its connection, not our timeout, ends the call
    FakeMprisPlayer& dying = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    dying.hang = true;
    addPlayer(kSpotify, playingTrack(QStringLiteral("/s/1"), QStringLiteral("Spotify Song")));
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    scripting = watcher->playerScripting();
    workspace = watcher->workspace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dying.callsHeld() > 0; }, 10'000));

    removePlayer(dying);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->settled(); }, 10'000)) << "the held call never ended";
    EXPECT_EQ(watcher->namesTracked(), 1u);
    ASSERT_EQ(workspace->runningApplications().size(), 1u);
    EXPECT_EQ(workspace->runningApplications()[0].bundleIdentifier, std::optional<std::string>("com.spotify.client"));
    EXPECT_EQ(proxy("com.spotify.client").currentTrack().name(), std::optional("Spotify Song"s));
    EXPECT_FALSE(proxy("com.apple.iTunes").currentTrack());
}

TEST_F(Lifecycle, BookkeepingOfNamesThatCameAndWentIsPruned)
{
    startWatcher();
    // Browsers make a new name for every tab that plays.
    for (int tab = 0; tab < 40; ++tab) {
        FakeMprisPlayer& player = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.chromium.instance%1").arg(tab),
            playingTrack(QStringLiteral("/t/1"), QStringLiteral("Tab")));
        if (tab % 2 == 0)
            settle(); // seen and mirrored before it goes; the others go while they are being asked about
        removePlayer(player);
    }
    settle();
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_EQ(watcher->namesTracked(), 0u);
}

struct FirstAnswer {
    const char* name;
    int late; // GetAll calls answered late
    int lateByMs;
    int failing; // GetAll calls answered with an error
};

class PlayerWithoutFirstAnswer : public PlayersFixture, public ::testing::WithParamInterface<FirstAnswer> { };

void PrintTo(const FirstAnswer& row, std::ostream* out)
{
    *out << row.name;
}

TEST_P(PlayerWithoutFirstAnswer, AskedAgainShowsWhatItSignalled)
{
    options.callTimeoutMs = 300;
    options.firstAnswerRetryMs = 100;
    FakeMprisPlayer& player = addPlayer(kVlc, playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    player.lateGetAlls = GetParam().late;
    player.lateByMs = GetParam().lateByMs;
    player.failingGetAlls = GetParam().failing;
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    scripting = watcher->playerScripting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.getAllsSeen > 0; }));
    // Signals while the first answer is outstanding (it keeps playing, and says so).
    player.change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !posts.empty(); }, 8000)) << "never shown";
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional("Two"s));
    EXPECT_GT(player.getAllsSeen, 1);
}

INSTANTIATE_TEST_SUITE_P(FirstGetAll, PlayerWithoutFirstAnswer,
    ::testing::Values(FirstAnswer {"LaterThanTheCallTimeout", 1, 500, 0},
        // Always slower than our call timeout: asked again with a longer one.
        FirstAnswer {"LateEveryTime", 100, 450, 0}, FirstAnswer {"FailedThenLate", 1, 500, 1}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace players_test
