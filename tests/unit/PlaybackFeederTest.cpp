// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The playback inputs: the shown player's own word for its state, so that a stopped player is not shown
// paused (State only says whether it plays), and its position with the fraction of a second.
#include "platform/PlaybackFeeder.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using platform::InputValue;

struct StateRow {
    const char* name;
    const char* notification;
    std::optional<platform::Value> playerState; // absent: the key is missing
    bool hasTrack;
    InputValue expected;
};

void PrintTo(const StateRow& row, std::ostream* os)
{
    *os << row.name;
}

class PlayerStates : public testing::TestWithParam<StateRow> { };

// Elisa and VLC say Stopped with their track still loaded: the input says Stopped, not a paused state; what
// the protocol does not have, and a notification without a track, is no state.
TEST_P(PlayerStates, ReachTheInputAsThePlayerSaidThem)
{
    const StateRow& row = GetParam();
    fakes::FakePlatform fake;
    fake.install();
    auto center = std::make_shared<platform::InProcessNotificationCenter>();
    platform::PlaybackFeeder feeder(center);
    auto view = std::make_shared<fakes::FakeCompositionView>();
    feeder.attachView(view);
    // A state first, so that "no state" is a change the input must follow too.
    center->postNotification({platform::kOtherPlayerNotification,
        platform::UserInfo {{platform::userinfo::kName, std::string("Before")},
            {platform::userinfo::kPlayerState, std::string(platform::userinfo::kPlaying)}}});
    platform::UserInfo info;
    if (row.hasTrack)
        info[platform::userinfo::kName] = std::string("Blue in Green");
    if (row.playerState)
        info[platform::userinfo::kPlayerState] = *row.playerState;
    center->postNotification({row.notification, info});
    EXPECT_EQ(view->lastValueFor("PlayerState"), std::optional<InputValue>(row.expected));

    // A view made later (a composition reloaded) starts from the state now.
    auto later = std::make_shared<fakes::FakeCompositionView>();
    feeder.attachView(later);
    EXPECT_EQ(later->lastValueFor("PlayerState").value_or(InputValue {}), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerStates,
    testing::Values(StateRow {"stopped_with_a_track", platform::kOtherPlayerNotification, std::string("Stopped"), true,
                        std::string("Stopped")},
        StateRow {"paused", platform::kOtherPlayerNotification, std::string("Paused"), true, std::string("Paused")},
        StateRow {
            "spotify_stopped", platform::kSpotifyNotification, std::string("Stopped"), true, std::string("Stopped")},
        StateRow {"no_track", platform::kOtherPlayerNotification, std::string("Stopped"), false, InputValue {}},
        StateRow {"unknown_word", platform::kOtherPlayerNotification, std::string("Buffering"), true, InputValue {}},
        StateRow {
            "wrong_type", platform::kOtherPlayerNotification, platform::Value {std::int64_t {2}}, true, InputValue {}},
        StateRow {"missing", platform::kOtherPlayerNotification, std::nullopt, true, InputValue {}}),
    [](const testing::TestParamInfo<StateRow>& row) { return std::string(row.param.name); });

// A display that comes up while a track plays gets the player's position with its fraction with each
// notification, read from the player that notification is for; a notification without a track gives none.
TEST(PlaybackElapsed, IsThePositionOfThePlayerThatNotified)
{
    fakes::FakePlatform fake;
    fake.players->player(fakes::kITunesIdentity).realPosition = 83.9;
    fake.players->player(fakes::kSpotifyIdentity).realPosition = 12.25;
    fake.install();
    auto center = std::make_shared<platform::InProcessNotificationCenter>();
    platform::PlaybackFeeder feeder(center);
    auto view = std::make_shared<fakes::FakeCompositionView>();
    feeder.attachView(view);
    const auto playing = [](const char* name) {
        return platform::UserInfo {{platform::userinfo::kName, std::string(name)},
            {platform::userinfo::kPlayerState, std::string(platform::userinfo::kPlaying)}};
    };
    center->postNotification({platform::kOtherPlayerNotification, playing("Blue in Green")});
    EXPECT_EQ(view->lastValueFor("Elapsed"), std::optional<InputValue>(83.9));
    center->postNotification({platform::kSpotifyNotification, playing("So What")});
    EXPECT_EQ(view->lastValueFor("Elapsed"), std::optional<InputValue>(12.25));
    center->postNotification({platform::kOtherPlayerNotification, platform::UserInfo {}});
    EXPECT_EQ(view->valuesFor("Elapsed").size(), 2u);
}

} // namespace
