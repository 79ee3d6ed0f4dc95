// The position as a clock on an injected monotonic time: playing, paused, Seeked, rate, track change.
#include "PlayersFixture.h"

#include "platform/track/PositionClock.h"

#include <QTest>

#include <limits>

namespace players_test {
namespace {

using PositionClock = PlayersFixture;

// Checks the position count at two levels: through a fake VLC player, the watcher and a proxy, and
// directly on platform::track::PositionClock with extreme numbers. The time that the count runs on
// is handed in by the test, so the expected values are plain sums and do not depend on how fast
// the run is. The steps of the first test build on one another (2.5 s, a seek to 60, then 61, 63
// at rate 2, the cap at 215), so changing one shifts those after it.
TEST_F(PositionClock, CountsWhilePlayingFreezesWhilePausedAndReanchorsOnSeekedRateAndTrackChange)
{
    FakeMprisPlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    startWatcher();
    const auto player = proxy("com.apple.iTunes");

    advanceClock(2.5);
    EXPECT_DOUBLE_EQ(player.realPlayerPosition(), 2.5);
    EXPECT_EQ(player.integerPlayerPosition(), 2);

    // Position is set to the 2.5 s counted so far before the pause is signalled, so a read
    // prompted by the pause agrees with the count.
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

    // The property still says 60 s, so the expected 63 is the counted 61 plus one second at rate
    // 2; starting again from the property would give 62.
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
    FakeMprisPlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    startWatcher();
    // The player moved on without a Seeked; the next periodic read finds out.
    vlc.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(42'000'000));
    // The injected clock stands still here, so counting alone would stay at 0 and the 42 has to
    // come from a read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return proxy("com.apple.iTunes").integerPlayerPosition() == 42; }));
}

// Values a player may send that no real track has: the count saturates instead of wrapping around.
struct ExtremeClock {
    const char* name;
    std::int64_t anchorMicroseconds;
    double rate;
    std::int64_t lengthMicroseconds; // 0: unknown
    double elapsedSeconds;
    std::int64_t expectedMicroseconds;
};

// gtest finds this by the argument's type and prints the row's name instead of the struct's raw
// bytes.
void PrintTo(const ExtremeClock& c, std::ostream* out)
{
    *out << c.name;
}

class PositionClockExtremes : public ::testing::TestWithParam<ExtremeClock> { };

TEST_P(PositionClockExtremes, Saturates)
{
    const ExtremeClock& c = GetParam();
    platform::track::PositionClock clock;
    clock.setLengthMicroseconds(c.lengthMicroseconds);
    clock.anchor(c.anchorMicroseconds, 0);
    clock.setRate(c.rate, 0);
    clock.setRunning(true, 0);
    // The calls above happened at time 0, so the elapsed seconds are the whole running time. At
    // rate 1e30 one second is 1e36 microseconds, far past the 9.2e18 an int64 holds, so the limit
    // must apply before the conversion to an integer.
    EXPECT_EQ(clock.positionMicroseconds(static_cast<std::int64_t>(c.elapsedSeconds * 1e9)), c.expectedMicroseconds);
}

constexpr std::int64_t kMaxMicroseconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLongest = platform::track::kLongestMicroseconds;

INSTANTIATE_TEST_SUITE_P(ExtremeValues, PositionClockExtremes,
    ::testing::Values(ExtremeClock {"HugeRateStopsAtTheLength", 0, 1e30, 300'000'000, 1, 300'000'000},
        ExtremeClock {"HugeRateWithoutLength", 0, 1e30, 0, 1, kLongest},
        ExtremeClock {"SeekedNearTheLargestPosition", kMaxMicroseconds - 1000, 1.0, 0, 1, kLongest},
        ExtremeClock {"LargestPositionStaysPut", kMaxMicroseconds, 1.0, 0, 3600, kLongest},
        ExtremeClock {"CountsNoFurtherThanTheLongestTrack", kLongest - 1'000'000, 1.0, 0, 3600, kLongest}),
    [](const ::testing::TestParamInfo<ExtremeClock>& row) { return std::string(row.param.name); });

} // namespace
} // namespace players_test
