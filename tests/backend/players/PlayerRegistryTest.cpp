// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The one rule that chooses the shown player among every source's players, and the proxies read through it.
#include "platform/player/PlayerRegistry.h"

#include "platform/PlayerNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace players_test {
namespace {

using platform::player::PlayerModel;
using platform::player::PlayerRegistry;
using platform::player::PlayState;

// Builds players as plain models, with no bus involved, and checks which one the registry chooses
// for an identity and what a proxy then answers. The table test turns its entries into models
// through modelOf, adds them to a fresh registry and compares the chosen id. The last test keeps
// one proxy while a player arrives, becomes known and is removed, which works only because the
// proxy looks into the registry when it is asked.
struct Entry {
    const char* id;
    const char* identity;
    bool known;
    PlayState state;
    bool hasTrack;
    std::uint64_t activity;
};

// The track's name is the entry's id, so a name read through a proxy tells which model it came
// from: entry "a" gives track "a-track" named "a". Without hasTrack the model's track stays unset.
std::shared_ptr<PlayerModel> modelOf(const Entry& entry)
{
    auto model = std::make_shared<PlayerModel>();
    model->id = entry.id;
    model->identity = entry.identity;
    model->known = entry.known;
    model->state = entry.state;
    if (entry.hasTrack)
        model->track = platform::track::NowPlayingTrack {std::string(entry.id) + "-track", std::string(entry.id)};
    model->activity = entry.activity;
    return model;
}

struct ChooserRow {
    const char* name;
    std::vector<Entry> players;
    const char* chosenOther; // the other player's proxy speaks for it; empty: none
};

void PrintTo(const ChooserRow& row, std::ostream* out)
{
    *out << row.name;
}

class Chooser : public ::testing::TestWithParam<ChooserRow> { };

constexpr const char* kOther = platform::kOtherPlayerIdentity;
constexpr const char* kSpotify = platform::kSpotifyIdentity;

TEST_P(Chooser, PicksTheShownPlayer)
{
    PlayerRegistry registry;
    for (const Entry& entry : GetParam().players)
        registry.add(modelOf(entry));
    // No candidate gives a null pointer, which is turned into an empty id to match a row whose
    // chosenOther is "".
    const auto chosen = registry.chosen(kOther);
    EXPECT_EQ(chosen ? chosen->id : std::string(), GetParam().chosenOther);
}

// Being known and having the asked identity are conditions; the rest is ranking. Playing outweighs
// recency: activity 9 while paused loses to activity 1 while playing. In the rows that have a
// winner it is added second, so taking the first candidate would fail.
INSTANTIATE_TEST_SUITE_P(Rule, Chooser,
    ::testing::Values(
        ChooserRow {"PlayingBeatsAMoreRecentPausedOne",
            {{"a", kOther, true, PlayState::paused, true, 9}, {"b", kOther, true, PlayState::playing, true, 1}}, "b"},
        ChooserRow {"OneWithATrackBeatsAnIdleOne",
            {{"a", kOther, true, PlayState::stopped, false, 9}, {"b", kOther, true, PlayState::paused, true, 1}}, "b"},
        ChooserRow {"TheMostRecentlyActiveAmongEquals",
            {{"a", kOther, true, PlayState::playing, true, 3}, {"b", kOther, true, PlayState::playing, true, 7}}, "b"},
        // Players never seen active (found at start-up) are told apart by their names, the same every time.
        ChooserRow {"EqualsByName",
            {{"zeta", kOther, true, PlayState::paused, true, 0}, {"alpha", kOther, true, PlayState::paused, true, 0}},
            "alpha"},
        ChooserRow {"OneThatHasNotAnsweredIsNeverChosen",
            {{"a", kOther, false, PlayState::playing, true, 9}, {"b", kOther, true, PlayState::stopped, false, 0}},
            "b"},
        ChooserRow {"AnotherIdentityIsNoCandidate", {{"a", kSpotify, true, PlayState::playing, true, 9}}, ""}),
    [](const ::testing::TestParamInfo<ChooserRow>& row) { return std::string(row.param.name); });

TEST(PlayerRegistry, ProxiesAnswerFromTheModelsAndForgetARemovedPlayer)
{
    auto registry = std::make_shared<PlayerRegistry>();
    const auto scripting = platform::player::scriptingOf(registry);
    const auto workspace = platform::player::workspaceOf(registry);
    const platform::PlayerProxy proxy(scripting->playerWithBundleIdentifier(kOther));
    EXPECT_FALSE(proxy.version());
    EXPECT_EQ(proxy.playerState(), 0u);

    // There, but it has not said what it shows: running, and stopped.
    auto model = modelOf({"a", kOther, false, PlayState::playing, true, 1});
    registry->add(model);
    EXPECT_TRUE(proxy.version());
    EXPECT_EQ(proxy.playerState(), platform::kPlayerStateStopped);
    EXPECT_FALSE(proxy.currentTrack());

    model->known = true;
    model->track->lengthMicroseconds = 90'500'000;
    // The fixed now of 0 equals the anchor's second argument, so no time passes although the state
    // is playing, and the position stays exactly 12'250'000 µs, read as 12.25 or as 12. The length
    // of 90'500'000 µs is 90.5 s and reads as 90.
    model->clock.anchor(12'250'000, 0);
    model->now = [] { return std::int64_t {0}; };
    EXPECT_EQ(proxy.playerState(), platform::kPlayerStatePlaying);
    EXPECT_EQ(proxy.currentTrack().name(), "a");
    EXPECT_EQ(proxy.currentTrack().integerDuration(), 90);
    EXPECT_DOUBLE_EQ(proxy.realPlayerPosition(), 12.25);
    EXPECT_EQ(proxy.integerPlayerPosition(), 12);
    ASSERT_EQ(workspace->runningApplications().size(), 1u);
    EXPECT_EQ(workspace->runningApplications().front().bundleIdentifier, kOther);

    // A track read before the player went stays whole; the proxy itself then answers as if none ran.
    const platform::Track held = proxy.currentTrack();
    // The registry finds the model by its raw pointer, so this has to come before the reset.
    // Dropping the test's own reference afterwards shows that the held track does not lean on it.
    registry->remove(model.get());
    model.reset();
    EXPECT_EQ(held.name(), "a");
    EXPECT_FALSE(proxy.version());
    EXPECT_TRUE(workspace->runningApplications().empty());
}

} // namespace
} // namespace players_test
