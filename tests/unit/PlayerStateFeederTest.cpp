// The PlayerState input: the shown player's own word for its state, so that a stopped player is not shown
// paused (State only says whether it plays).
#include "platform/PlayerStateFeeder.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "tests/fakes/FakeCompositionView.h"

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
    auto center = std::make_shared<platform::InProcessNotificationCenter>();
    platform::PlayerStateFeeder feeder(center);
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

} // namespace
