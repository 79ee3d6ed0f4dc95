// The follower's NowPlaying: the lyrics follow the leader's track as they follow a player on the bus.
#include "RoomFixture.h"

#include <QTest>

namespace mqtt_test {
namespace {

TEST_F(Room, TheFollowersNowPlayingFollowsTheLeadersTrackAndItsClock)
{
    testsupport::FakeMprisPlayer& fake
        = addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("First"), 0xff2040c0));
    startLeader();
    Follower& follower = addFollower();
    const auto nowPlaying = follower.follower->nowPlaying();
    int changes = 0;
    nowPlaying->setChangeListener([&changes] { ++changes; });
    ASSERT_TRUE(followersShow("First")) << log->text();

    ASSERT_TRUE(QTest::qWaitFor([&] { return nowPlaying->track().has_value(); }, 20000));
    EXPECT_EQ(nowPlaying->track()->title, "First");
    EXPECT_TRUE(nowPlaying->playing());
    EXPECT_DOUBLE_EQ(nowPlaying->rate(), 1.0);
    EXPECT_GE(changes, 1);
    const std::string firstIdentity = nowPlaying->track()->identity;

    fake.change(trackWithCover(QStringLiteral("/t/2"), QStringLiteral("Second"), 0xffc04020));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nowPlaying->track() && nowPlaying->track()->title == "Second"; }, 20000));
    EXPECT_NE(nowPlaying->track()->identity, firstIdentity) << "a new track must start a new look-up";

    fake.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nowPlaying->playing(); }, 20000));

    leader.reset(); // a clean stop: the idle scene after the grace, and no track to look up
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nowPlaying->track().has_value(); }, 20000)) << log->text();
}

} // namespace
} // namespace mqtt_test
