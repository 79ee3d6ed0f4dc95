// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The track message as a follower reads it: what a leader sends survives the trip, anything else is refused.
#include "platform/mqtt/TrackMessage.h"
#include "platform/PlayerNames.h"
#include "platform/track/TrackText.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace mqtt_test {
namespace {

using platform::mqtt::TrackMessage;

// The tests start from this message and change what they need. The length and position are chosen
// to make sums easy: 337000 ms is 337.0 seconds, with play starting at 95.25. streamTitle stays
// unset, so the absent case is covered too.
TrackMessage sample()
{
    TrackMessage message;
    message.player = TrackMessage::Player::spotify;
    message.hasTrack = true;
    message.title = "Blue in Green";
    message.artist = "Miles Davis";
    message.album = std::string(); // empty and absent differ
    message.durationMs = 337'000;
    message.state = TrackMessage::State::playing;
    message.positionSeconds = 95.25;
    message.positionTimeMs = 1'700'000'000'000;
    message.rate = 1.5;
    message.artworkId = std::string(64, 'a');
    return message;
}

TEST(TrackMessage, WhatTheLeaderSendsIsWhatTheFollowerReads)
{
    const auto decoded = platform::mqtt::decodeTrack(platform::mqtt::encodeTrack(sample()));
    // An assertion rather than an expectation, because the lines after it dereference the
    // optional.
    ASSERT_TRUE(decoded.message) << decoded.error;
    EXPECT_EQ(*decoded.message, sample());
    const platform::UserInfo info = platform::mqtt::userInfoOf(*decoded.message);
    EXPECT_EQ(info.at(platform::userinfo::kDuration), platform::Value(std::int64_t {337'000}));
    EXPECT_EQ(info.at(platform::userinfo::kAlbum), platform::Value(std::string()));
    // A field the leader left out gives no key at all, while the album above gives a key with its
    // value.
    EXPECT_EQ(info.count(platform::userinfo::kStreamTitle), 0u);
}

TEST(TrackMessage, PositionCountsOnAtTheRateWhilePlayingOnly)
{
    TrackMessage message = sample();
    // Two seconds on the wall clock at rate 1.5 are three seconds of track, so 95.25 becomes
    // 98.25.
    EXPECT_DOUBLE_EQ(message.positionAt(message.positionTimeMs + 2000), 95.25 + 3.0);
    // 10000 seconds later the plain sum would be 15095.25, so the result is held at the track's
    // 337.0 seconds.
    EXPECT_DOUBLE_EQ(message.positionAt(message.positionTimeMs + 10'000'000), 337.0); // never past the end
    // A time before positionTimeMs counts as no time passed. Without that the position would run
    // back 7.5 seconds, to 87.75.
    EXPECT_DOUBLE_EQ(message.positionAt(message.positionTimeMs - 5000), 95.25); // a clock behind the leader's
    message.state = TrackMessage::State::paused;
    EXPECT_DOUBLE_EQ(message.positionAt(message.positionTimeMs + 2000), 95.25);
}

TEST(TrackMessage, TextsAreCutLikeAPlayersAtACharacterBoundary)
{
    TrackMessage message = sample();
    // 20003 characters, of which the size check below expects exactly kLongestText to be left.
    message.title = std::string(3, 'x') + std::string(20000, 'y');
    // A character outside the BMP straddling the cut is dropped whole, never halved.
    message.artist = std::string(platform::track::kLongestText - 1, 'a') + "\xF0\x9F\x8E\xB5" + "tail";
    const auto decoded = platform::mqtt::decodeTrack(platform::mqtt::encodeTrack(message));
    ASSERT_TRUE(decoded.message) << decoded.error;
    EXPECT_EQ(decoded.message->title->size(), std::size_t(platform::track::kLongestText));
    // One short of the limit: the character's two UTF-16 units would take the last place and one
    // beyond it, so the whole character goes.
    EXPECT_EQ(*decoded.message->artist, std::string(platform::track::kLongestText - 1, 'a'));
}

TEST(TrackMessage, MalformedMessagesAreRefusedWithTheReason)
{
    // Taken from the encoder itself, so a row that spoils one key fails for that key and not for
    // something else missing.
    const QJsonObject good = QJsonDocument::fromJson(platform::mqtt::encodeTrack(sample())).object();
    struct Row {
        const char* name;
        const char* key;
        QJsonValue value;
        const char* reason;
    };
    // Each row names the key to spoil, the value to put there and a part of the error expected.
    // The limits are tried from outside, such as 3.2e13 ms, about 1014 years, for the length.
    // States are matched by exact case, so "Playing" is refused where the leader's own spelling
    // passes.
    const Row rows[] = {
        {"another version", "v", 2, "not version 1"},
        {"an unknown player", "player", "winamp", "player is neither"},
        {"a title that is a number", "title", 7, "title is not a text"},
        {"an artist that is a list", "artist", QJsonValue(QJsonObject {}), "artist is not a text"},
        {"a negative position", "position_ms", -1, "position_ms is not a number"},
        {"a length of a thousand years", "duration_ms", 3.2e13, "duration_ms is not a number"},
        {"a position as a text", "position_ms", "95", "position_ms is not a number"},
        {"no time for the position", "position_time_ms", QJsonValue(), "position_time_ms is not a number"},
        {"a time past what the clock counts", "position_time_ms", 9.0e13, "position_time_ms is not a number"},
        {"a rate past any player's", "rate", 1000, "rate is not a number"},
        {"an unknown state", "state", "Playing", "state is none of"},
        {"track not a flag", "track", "yes", "track is not true or false"},
        {"an artwork id that is a path", "artwork", "../../etc/passwd", "artwork is not an artwork's id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so one row's damage doesn't carry into the next.
        QJsonObject bad = good;
        if (row.value.isUndefined())
            bad.remove(QLatin1String(row.key));
        else
            bad[QLatin1String(row.key)] = row.value;
        const auto decoded = platform::mqtt::decodeTrack(QJsonDocument(bad).toJson());
        EXPECT_FALSE(decoded.message);
        // The reason is searched for within the error, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(decoded.error.find(row.reason), std::string::npos) << decoded.error;
    }
    EXPECT_FALSE(platform::mqtt::decodeTrack("").message);
    EXPECT_FALSE(platform::mqtt::decodeTrack("null").message);
    // One byte over the limit on the size of a message.
    EXPECT_FALSE(platform::mqtt::decodeTrack(QByteArray(platform::mqtt::kMostTrackBytes + 1, ' ')).message);
}

} // namespace
} // namespace mqtt_test
