// The position as a clock on an injected monotonic time: playing, paused, Seeked, rate, track change.
#include "PlayersFixture.h"

namespace players_test {
namespace {

using PositionClock = PlayersFixture;

TEST_F(PositionClock, CountsWhilePlayingFreezesWhilePausedAndReanchorsOnSeekedRateAndTrackChange)
{
    FakePlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    startWatcher();
    const auto player = proxy("com.apple.iTunes");

    advanceClock(2.5);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 2.5);
    EXPECT_EQ(player.integerPlayerPosition(), 2);

    vlc.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(2'500'000));
    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    settle();
    advanceClock(10);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 2.5) << "paused";

    vlc.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(60'000'000));
    vlc.seeked(QVariant::fromValue(qlonglong(60'000'000)));
    settle();
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 60.0);

    vlc.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    settle();
    advanceClock(1);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 61.0);

    vlc.change({{QStringLiteral("Rate"), 2.0}});
    settle();
    advanceClock(1);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 63.0);

    advanceClock(1000);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 215.0) << "never past the track's length";

    vlc.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(0));
    vlc.change({{QStringLiteral("Metadata"),
        playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two")).value(QStringLiteral("Metadata"))}});
    settle();
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 0.0) << "a new track starts at 0";
    advanceClock(3);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 6.0) << "still at rate 2";
}

TEST_F(PositionClock, PeriodicReadCorrectsTheCount)
{
    options.positionCheckMs = 50;
    FakePlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    startWatcher();
    // The player moved on without a Seeked; the next periodic read finds out.
    vlc.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(42'000'000));
    EXPECT_TRUE(waitUntil([&] { return proxy("com.apple.iTunes").integerPlayerPosition() == 42; }));
}

} // namespace
} // namespace players_test
