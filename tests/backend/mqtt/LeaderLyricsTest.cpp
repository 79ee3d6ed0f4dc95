// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The leader's lyrics on the broker: a follower takes them as the player's own lyrics of the track they name,
// from the retained message too, and never with another track.
#include "RoomFixture.h"

#include "platform/mqtt/LyricsMessage.h"

#include <QTest>

namespace mqtt_test {
namespace {

platform::mqtt::LyricsMessage lyricsOf(const platform::mqtt::TrackMessage& track, std::string text, bool synced)
{
    return {track.title, track.artist, track.album, synced, std::move(text)};
}

TEST_F(Room, FollowersShowTheLyricsTheLeaderFoundForItsTrack)
{
    testsupport::FakeMprisPlayer& fake
        = addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("First"), 0xff2040c0));
    startLeader();
    Follower& before = addFollower();
    ASSERT_TRUE(followersShow("First")) << log->text();
    const auto nowPlaying = before.follower->nowPlaying();
    const std::string synced = "[00:01.000]One\n[00:02.500]Two\n";
    leader->publishLyrics(lyricsOf(leader->current(), synced, true));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return nowPlaying->track() && nowPlaying->track()->playerLyrics == synced; }, 20000))
        << log->text();

    // A follower that comes later has them from the retained message.
    Follower& after = addFollower();
    ASSERT_TRUE(followersShow("First"));
    const auto laterNowPlaying = after.follower->nowPlaying();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return laterNowPlaying->track() && laterNowPlaying->track()->playerLyrics == synced; }, 20000));

    // A new track: the lyrics of the one before are not its own.
    fake.change(trackWithCover(QStringLiteral("/t/2"), QStringLiteral("Second"), 0xffc04020));
    ASSERT_TRUE(followersShow("Second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nowPlaying->track() && nowPlaying->track()->title == "Second"; }, 20000));
    EXPECT_FALSE(nowPlaying->track()->playerLyrics);
    leader->publishLyrics(lyricsOf(leader->current(), "plain words\nand more", false));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return nowPlaying->track() && nowPlaying->track()->playerLyrics == "plain words\nand more"; }, 20000));

    // Bad lyrics messages are one line each, and the lyrics shown stay.
    const std::string topic = topics.lyrics();
    const int rejected = before.follower->messagesRejected();
    const QByteArray bad[]
        = {"not json", R"({"v":2,"synced":false,"lyrics":"x"})", R"({"v":1,"synced":"yes","lyrics":"x"})",
            R"({"v":1,"synced":false,"lyrics":7})", R"({"v":1,"title":3,"synced":false,"lyrics":"x"})",
            QByteArray(R"({"v":1,"synced":false,"lyrics":")") + QByteArray(70 * 1024, 'x') + "\"}"};
    // One at a time: the follower's connection hands over only the newest waiting message of a topic, so a
    // burst on the lyrics topic would be judged by its last message alone.
    int expected = rejected;
    for (const QByteArray& payload : bad) {
        leader->connection().publish(topic, payload, true);
        ++expected;
        ASSERT_TRUE(QTest::qWaitFor([&] { return before.follower->messagesRejected() == expected; }, 20000))
            << payload.left(80).toStdString() << "\n"
            << log->text();
    }
    EXPECT_EQ(nowPlaying->track()->playerLyrics, "plain words\nand more");
}

} // namespace
} // namespace mqtt_test
