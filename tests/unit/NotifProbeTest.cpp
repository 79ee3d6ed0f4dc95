// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The start-up probe: the position timer it starts, the iTunes version rule, which running player it
// publishes, in which order it asks the players, and where a failure stops it.
#include "platform/PlatformError.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using fakes::bytes;
using fakes::FakePlayer;
using fakes::FakeTrack;
using fakes::kITunesIdentity;
using fakes::kSpotifyIdentity;

using Sets = std::vector<std::pair<std::string, std::string>>;

using fakes::expect::absent;
using fakes::expect::integer;
using fakes::expect::keyed;
using fakes::expect::text;

// How the State input of a published player appears in the output of describeInputs; both expected
// sets below share it.
constexpr const char* playing = "true/false true";

// Both players start out complete, with different songs, artwork and positions, so a case scripts
// only what deviates and the published values reveal their source. The properties that should stay
// unread hold decoys such as 999 and 99, which would surface in Duration or Position if the wrong
// one were read.
class NotifProbeFixture : public testing::Test {
protected:
    void SetUp() override
    {
        fake.install();
        notif->setQc(view);
        notif->turnOnNotifications();

        // iTunes hands over raw artwork bytes, so the decoder must know them to yield the labelled
        // image. Spotify's artwork is scripted as a finished image below and needs no such entry.
        fake.imageDecoder->decodes(bytes("itunes art"), "itunes cover");
        // The version rule counts this as new, so by default the iTunes position comes from the
        // real property, 61.8, and not from the integer 99.
        iTunes().version = "12.9.5.5";
        FakeTrack iTunesTrack;
        iTunesTrack.name = "Song 2";
        iTunesTrack.artist = "Blur";
        iTunesTrack.album = "Blur";
        iTunesTrack.realDuration = 215.9;
        iTunesTrack.integerDuration = 999; // must not be read: iTunes's duration is real
        iTunesTrack.artworks = {bytes("itunes art")};
        iTunes().track = iTunesTrack;
        iTunes().realPosition = 61.8;
        iTunes().integerPosition = 99;

        FakeTrack spotifyTrack;
        spotifyTrack.name = "Tender";
        spotifyTrack.artist = "Blur";
        spotifyTrack.album = "13";
        spotifyTrack.integerDuration = 215;
        spotifyTrack.realDuration = 999.0; // must not be read: Spotify's duration is whole seconds
        spotifyTrack.artworkAnswers = {fakes::makeImage("spotify cover")};
        spotify().track = spotifyTrack;
        spotify().realPosition = 12.3;
        spotify().integerPosition = 99;
    }

    FakePlayer& iTunes() { return fake.players->player(kITunesIdentity); }
    FakePlayer& spotify() { return fake.players->player(kSpotifyIdentity); }

    fakes::FakePlatform fake;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::shared_ptr<Notif> notif = std::make_shared<Notif>();
};

// The order matters, because the inputs are compared as a sequence, with Position last. The
// fractions are cut off: 215.9 becomes 215 and 61.8 becomes 61.
const Sets iTunesPublished {{"Song", text("Song 2")}, {"Artist", text("Blur")}, {"Album", text("Blur")},
    {"Duration", integer(215)}, {"State", playing}, {"Artwork", "image <itunes cover>"}, {"Position", integer(61)}};
// Here the duration is the scripted integer 215 as it stands, while the position 12.3 is cut to
// 12.
const Sets spotifyPublished {{"Song", text("Tender")}, {"Artist", text("Blur")}, {"Album", text("13")},
    {"Duration", integer(215)}, {"State", playing}, {"Artwork", "image <spotify cover>"}, {"Position", integer(12)}};

// --- the version rule ---

struct VersionCase {
    const char* name;
    platform::Text version;
    bool isNew;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifVersionRule : public NotifProbeFixture, public testing::WithParamInterface<VersionCase> { };

TEST_P(NotifVersionRule, SetsTheFlagThenChecksTheState)
{
    const auto& c = GetParam();
    // The rule is checked first as a plain function and then through the probe, which has to store
    // the same answer in the bridge.
    EXPECT_EQ(isNewiTunesVersion(c.version), c.isNew);

    fake.workspace->setRunning({"com.apple.iTunes"});
    iTunes().version = c.version;
    // A paused player ends the questions after one state read, which keeps the expected log down
    // to the version and that single state.
    iTunes().playerStates = {platform::kPlayerStatePaused};
    // Starting from the opposite value proves that the probe writes the flag both ways, including
    // back to false for an old version.
    notif->setIsNewiTunes(!c.isNew);
    notif->updateInitialStatus();
    EXPECT_EQ(notif->isNewiTunes(), c.isNew);
    EXPECT_EQ(iTunes().readLog, (std::vector<std::string> {"version", "playerState"}));
    EXPECT_TRUE(view->inputs.empty());
}

// The boundary is 11.0.3. Components compare as numbers, so 11.0.10 is new although it sorts
// before 11.0.3 as text. In "11..3" the empty minor counts as 0 and the patch 3 decides. In
// "11.-1.5" the minor is below zero, yet the patch 5 still decides and the result is new.
INSTANTIATE_TEST_SUITE_P(Versions, NotifVersionRule,
    testing::Values(VersionCase {"v12_9_5_5", "12.9.5.5", true}, VersionCase {"v12", "12", true},
        VersionCase {"v11_1", "11.1", true}, VersionCase {"v11_0_3", "11.0.3", true},
        VersionCase {"v11_0_10", "11.0.10", true}, VersionCase {"v11_0_2", "11.0.2", false},
        VersionCase {"v10_7", "10.7", false}, VersionCase {"empty_text", "", false},
        VersionCase {"no_text", std::nullopt, false},
        // Components the version lacks count as 0.
        VersionCase {"v11", "11", false}, VersionCase {"v11_0", "11.0", false},
        // Each component is the number it begins with, as the platform's number conversion reads it.
        VersionCase {"leading_blank", " 12.0", true}, VersionCase {"trailing_text", "11.0.3b1", true},
        VersionCase {"no_number", "beta", false}, VersionCase {"empty_minor", "11..3", true},
        VersionCase {"negative_minor_reads_the_patch", "11.-1.5", true},
        VersionCase {"enormous_major", "99999999999999999999999", true}),
    [](const auto& row) { return std::string(row.param.name); });

// --- which player is published ---

struct ProbeCase {
    const char* name;
    std::vector<std::string> running;
    // Runs after SetUp and before the probe, so it changes the fixture's defaults in place.
    std::function<void(FakePlayer& iTunes, FakePlayer& spotify)> script;
    // The inputs expected on the view, in order; an empty list means nothing may be published.
    Sets published;
    platform::Text lastNotifPlayer;
    bool isNewiTunes;
    // The rows use three counts: 0 for a player that is not asked, 1 for one turned down at its
    // state, and 3 for one that is published.
    int iTunesProxies;
    int spotifyProxies;
};

void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifProbe : public NotifProbeFixture, public testing::WithParamInterface<ProbeCase> { };

TEST_P(NotifProbe, PlayingPlayerOnly)
{
    const auto& c = GetParam();
    fake.workspace->setRunning(c.running);
    // The script must run before the probe, which reads the players during the call below.
    c.script(iTunes(), spotify());

    notif->updateInitialStatus();

    EXPECT_EQ(fakes::describeInputs(view->inputs), keyed(c.published));
    EXPECT_EQ(notif->lastNotifPlayer(), c.lastNotifPlayer);
    EXPECT_EQ(notif->isNewiTunes(), c.isNewiTunes);
    EXPECT_EQ(fake.players->proxiesMade(kITunesIdentity), c.iTunesProxies);
    EXPECT_EQ(fake.players->proxiesMade(kSpotifyIdentity), c.spotifyProxies);
}

// Leaves the fixture's players as they are, which means both are playing.
const auto asScripted = [](FakePlayer&, FakePlayer&) {};
// The order of this list must not decide who wins: another row names iTunes last and still expects
// iTunes to be published.
const std::vector<std::string> both {"com.apple.iTunes", "com.spotify.client"};
constexpr std::uint32_t paused = platform::kPlayerStatePaused;
constexpr std::uint32_t stopped = platform::kPlayerStateStopped;
constexpr std::uint32_t playingCode = platform::kPlayerStatePlaying;

// Takes the base set by value, so the shared constants stay unchanged, and keeps its order. A
// change whose key is not in the set is dropped silently, so a misspelt key would leave the
// expectation as it was. With {"Position", integer(99)} only the last entry of iTunesPublished
// differs.
Sets replaced(Sets sets, const Sets& changes)
{
    for (const auto& [key, value] : changes)
        for (auto& set : sets)
            if (set.first == key)
                set.second = value;
    return sets;
}

// State and Position are left out because they do not depend on the track: a playing player
// without one still publishes both. The duration falls back to 0 and the artwork to the icon.
const Sets noTrack {{"Song", absent}, {"Artist", absent}, {"Album", absent}, {"Duration", integer(0)},
    {"Artwork", "image <icon_128x128.png>"}};

// iTunes takes precedence when both play, and Spotify is asked only after iTunes was turned down
// or is not running. The flag follows the iTunes version alone, so it is true even in rows that
// publish Spotify, and stays false when iTunes does not run.
INSTANTIATE_TEST_SUITE_P(RunningPlayers, NotifProbe,
    testing::Values(ProbeCase {"neither_runs", {"org.gnome.Nautilus"}, asScripted, {}, std::nullopt, false, 0, 0},
        ProbeCase {"nothing_runs", {}, asScripted, {}, std::nullopt, false, 0, 0},
        ProbeCase {"both_playing_publishes_itunes_only", both, asScripted, iTunesPublished, "iTunes", true, 3, 0},
        ProbeCase {"both_playing_itunes_listed_last", {"com.spotify.client", "org.x", "com.apple.iTunes"}, asScripted,
            iTunesPublished, "iTunes", true, 3, 0},
        ProbeCase {"itunes_paused_spotify_playing", both, [](FakePlayer& i, FakePlayer&) { i.playerStates = {paused}; },
            spotifyPublished, "Spotify", true, 1, 3},
        ProbeCase {"itunes_stopped_at_the_second_read", both,
            [](FakePlayer& i, FakePlayer&) {
                // The state is read twice, and a player has to pass both reads. Here the first
                // says playing and the second stopped, so iTunes is given up after one proxy and
                // Spotify is published.
                i.playerStates = {playingCode, stopped};
            },
            spotifyPublished, "Spotify", true, 1, 3},
        ProbeCase {"both_paused_publishes_nothing_but_sets_the_flag", both,
            [](FakePlayer& i, FakePlayer& s) {
                // iTunes fails at the first state read and Spotify at the second. The flag still
                // becomes true, because the version is read before the state.
                i.playerStates = {paused};
                s.playerStates = {playingCode, stopped};
            },
            {}, std::nullopt, true, 1, 1},
        ProbeCase {"old_itunes_paused_alone", {"com.apple.iTunes"},
            [](FakePlayer& i, FakePlayer&) {
                i.version = "10.7";
                i.playerStates = {paused};
            },
            {}, std::nullopt, false, 1, 0},
        ProbeCase {"old_itunes_position_read_as_an_integer", {"com.apple.iTunes"},
            [](FakePlayer& i, FakePlayer&) { i.version = "11.0.2"; },
            replaced(iTunesPublished, {{"Position", integer(99)}}), "iTunes", false, 3, 0},
        ProbeCase {"spotify_alone_leaves_itunes_unasked", {"com.spotify.client"}, asScripted, spotifyPublished,
            "Spotify", false, 0, 3},
        ProbeCase {"itunes_stream", {"com.apple.iTunes"},
            [](FakePlayer& i, FakePlayer&) { i.streamTitle = "Radio: Now"; },
            replaced(iTunesPublished, {{"Song", text("Radio: Now")}, {"Album", text("Song 2")}}), "iTunes", true, 3, 0},
        ProbeCase {"itunes_empty_stream_title_is_a_stream", {"com.apple.iTunes"},
            [](FakePlayer& i, FakePlayer&) { i.streamTitle = ""; },
            replaced(iTunesPublished, {{"Song", text("")}, {"Album", text("Song 2")}}), "iTunes", true, 3, 0},
        ProbeCase {"itunes_stream_without_a_track", {"com.apple.iTunes"},
            [](FakePlayer& i, FakePlayer&) {
                // In a stream the Song is the stream title and the Album is the track's name.
                // Without a track that name is absent and its text form "(null)" ends up as the
                // Album. The outer replaced() therefore overrides the absent Song and Album that
                // noTrack put in.
                i.streamTitle = "Radio";
                i.track.reset();
            },
            replaced(replaced(iTunesPublished, noTrack), {{"Song", text("Radio")}, {"Album", text("(null)")}}),
            "iTunes", true, 3, 0},
        ProbeCase {"itunes_without_a_track", {"com.apple.iTunes"}, [](FakePlayer& i, FakePlayer&) { i.track.reset(); },
            replaced(iTunesPublished, noTrack), "iTunes", true, 3, 0},
        ProbeCase {"spotify_without_a_track", {"com.spotify.client"},
            [](FakePlayer&, FakePlayer& s) { s.track.reset(); }, replaced(spotifyPublished, noTrack), "Spotify", false,
            0, 3},
        ProbeCase {"another_state_code_counts_as_playing", both,
            [](FakePlayer& i, FakePlayer&) {
                // Neither code is the paused or the stopped one, so both reads pass: the probe
                // turns players down for those two states and does not insist on the playing code.
                i.playerStates = {0x6B505366 /* 'kPSf' */, 0};
            },
            iTunesPublished, "iTunes", true, 3, 0},
        ProbeCase {"spotify_with_an_unknown_state_code", {"com.spotify.client"},
            [](FakePlayer&, FakePlayer& s) { s.playerStates = {0x12345678}; }, spotifyPublished, "Spotify", false, 0,
            3}),
    [](const auto& row) { return std::string(row.param.name); });

// --- the order of the reads ---

TEST_F(NotifProbeFixture, ITunesIsAskedFieldByFieldEachThroughAFreshCurrentTrack)
{
    fake.workspace->setRunning({"com.apple.iTunes"});
    notif->updateInitialStatus();
    // The log fixes the sequence as well as the set of reads: version first, the state twice, then
    // one currentTrack before each track property. The stream title comes after the name and is
    // absent here, so neither is read again.
    EXPECT_EQ(iTunes().readLog,
        (std::vector<std::string> {"version", "playerState", "playerState", "currentTrack", "artist", "currentTrack",
            "album", "currentTrack", "realDuration", "currentTrack", "name", "currentStreamTitle",
            // the artwork, then the position
            "currentTrack", "artworks", "rawData", "realPlayerPosition"}));
}

TEST_F(NotifProbeFixture, AnITunesStreamReadsTheNameAndTheStreamTitleAnew)
{
    fake.workspace->setRunning({"com.apple.iTunes"});
    // With a stream title present, the name and the title are each read a second time before the
    // artwork, which adds "currentTrack", "name", "currentStreamTitle" to the log of the previous
    // test.
    iTunes().streamTitle = "Radio";
    notif->updateInitialStatus();
    EXPECT_EQ(iTunes().readLog,
        (std::vector<std::string> {"version", "playerState", "playerState", "currentTrack", "artist", "currentTrack",
            "album", "currentTrack", "realDuration", "currentTrack", "name", "currentStreamTitle", "currentTrack",
            "name", "currentStreamTitle", "currentTrack", "artworks", "rawData", "realPlayerPosition"}));
}

TEST_F(NotifProbeFixture, SpotifyIsAskedFieldByFieldEachThroughAFreshCurrentTrack)
{
    fake.workspace->setRunning({"com.spotify.client"});
    notif->updateInitialStatus();
    // Spotify is asked for neither a version nor a stream title, and its duration comes from the
    // integer property. The artwork is read twice through the same current track.
    EXPECT_EQ(spotify().readLog,
        (std::vector<std::string> {"playerState", "playerState", "currentTrack", "artist", "currentTrack", "album",
            "currentTrack", "integerDuration", "currentTrack", "name", "currentTrack", "artwork", "artwork",
            "realPlayerPosition"}));
}

// --- the position timer ---

TEST_F(NotifProbeFixture, StartsARepeatingOneSecondPollHeldByNobodyButTheRunLoop)
{
    fake.workspace->setRunning({});
    notif->updateInitialStatus();
    ASSERT_EQ(fake.runLoop->timers.size(), 1u);
    const auto& timer = *fake.runLoop->timers[0].timer;
    EXPECT_EQ(timer.timeInterval(), 1.0);
    EXPECT_TRUE(timer.repeats());
    // The target is compared as an untyped pointer, so this checks that it is the very same bridge
    // object.
    EXPECT_EQ(timer.target(), std::static_pointer_cast<void>(notif)) << "the timer's target is the bridge";

    // With no player to follow, the poll does nothing.
    fake.runLoop->advance(3.0);
    EXPECT_TRUE(fake.players->proxyLog.empty());
    EXPECT_TRUE(view->inputs.empty());

    // Every call starts another timer.
    notif->updateInitialStatus();
    EXPECT_EQ(fake.runLoop->timers.size(), 2u);
}

TEST_F(NotifProbeFixture, ThePollFollowsThePublishedPlayerEverySecondEvenWhenNothingChanged)
{
    fake.workspace->setRunning(both);
    notif->updateInitialStatus();
    // Drops what the probe itself published, including its own Position, so that only inputs from
    // the timer are counted below.
    view->inputs.clear();
    fake.runLoop->advance(0.5);
    EXPECT_TRUE(view->inputs.empty()) << "the first run of the poll comes a second later";
    // Together with the first step this makes 2.0 seconds, so the poll runs at 1 and at 2 seconds
    // and sets Position twice.
    fake.runLoop->advance(1.5);
    EXPECT_EQ(fakes::describeInputs(view->inputs), keyed({{"Position", integer(61)}, {"Position", integer(61)}}));
    EXPECT_EQ(fake.players->proxiesMade(kSpotifyIdentity), 0);
}

TEST_F(NotifProbeFixture, TheTimerKeepsTheBridgeAlive)
{
    fake.workspace->setRunning({});
    notif->updateInitialStatus();
    const std::weak_ptr<Notif> watch = notif;
    // The fixture gives up its own reference; from here on the timer's target is what keeps the
    // bridge alive.
    notif.reset();
    EXPECT_FALSE(watch.expired());
    // Invalidating must release the target even though the run loop's list still holds the timer
    // object itself.
    fake.runLoop->timers[0].timer->invalidate();
    EXPECT_TRUE(watch.expired());
}

// --- failures ---

struct ProbeFailureCase {
    const char* name;
    const char* identity;
    const char* property;
    // How many inputs reached the view before the failure, which shows how far the probe got.
    std::size_t inputsSet;
    platform::Text lastNotifPlayer;
};

void PrintTo(const ProbeFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifProbeFailure : public NotifProbeFixture, public testing::WithParamInterface<ProbeFailureCase> { };

TEST_P(NotifProbeFailure, EndsTheProbeThereWithTheTimerAlreadyRunning)
{
    const auto& c = GetParam();
    fake.workspace->setRunning(both);
    iTunes().playerStates = {paused}; // so that Spotify is reached too
    // The failure is tied to one property of one player, so every read before it still succeeds.
    fake.players->player(c.identity).failures[c.property] = fakes::Failure::platformError;

    EXPECT_THROW(notif->updateInitialStatus(), platform::PlatformError);
    // The timer is started before any player is asked, so it remains even though the probe threw.
    EXPECT_EQ(fake.runLoop->timers.size(), 1u);
    EXPECT_EQ(view->inputs.size(), c.inputsSet);
    EXPECT_EQ(notif->lastNotifPlayer(), c.lastNotifPlayer);
}

// The name is read after artist, album and duration, yet a failure there leaves 0 inputs: the
// fields are gathered before the first one is set. When the position fails, the six inputs from
// Song to Artwork are in place and the last player is already stored, since the poll needs it to
// know whom to ask.
INSTANTIATE_TEST_SUITE_P(FailingReads, NotifProbeFailure,
    testing::Values(ProbeFailureCase {"itunes_version", "com.apple.iTunes", "version", 0, std::nullopt},
        ProbeFailureCase {"itunes_state", "com.apple.iTunes", "playerState", 0, std::nullopt},
        ProbeFailureCase {"spotify_track_name", "com.spotify.client", "name", 0, std::nullopt},
        // The artwork operation catches its own failure; only the position read at the end raises.
        ProbeFailureCase {"spotify_position", "com.spotify.client", "realPlayerPosition", 6, "Spotify"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifProbeFixture, AMissingWorkspaceStopsTheProbeAfterTheTimerStarted)
{
    // Works on a copy of the installed set with only the workspace removed. The run loop is still
    // the fake one, so the timer can be counted after the throw.
    auto backends = fake.backends();
    backends.workspace = nullptr;
    platform::installBackends(backends);
    // A missing backend is expected as a std::logic_error, unlike a failing player, which raises
    // PlatformError.
    EXPECT_THROW(notif->updateInitialStatus(), std::logic_error);
    EXPECT_EQ(fake.runLoop->timers.size(), 1u);
}

} // namespace
