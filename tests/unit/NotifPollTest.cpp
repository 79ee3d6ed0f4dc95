// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The bridge's fields and the one-second position poll: which player is asked, how its answer is read and
// converted, and that a getter's value survives a later set.
#include "platform/PlatformError.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using fakes::kITunesIdentity;
using fakes::kSpotifyIdentity;

// Every test gets its own set of fakes, view and bridge, because gtest builds a new fixture object
// per test. The bridge is constructed by its member initializer, before SetUp calls install(). The
// fakes are declared first and so are destroyed last, after the bridge that was driven against
// them.
class NotifFixture : public testing::Test {
protected:
    void SetUp() override
    {
        fake.install();
        notif->setQc(view);
    }

    // Both accessors return references, so a test scripts a player before the poll and reads that
    // same object's log afterwards.
    fakes::FakePlayer& iTunes() { return fake.players->player(kITunesIdentity); }
    fakes::FakePlayer& spotify() { return fake.players->player(kSpotifyIdentity); }

    fakes::FakePlatform fake;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::shared_ptr<Notif> notif = std::make_shared<Notif>();
};

// --- fields ---

TEST(NotifFields, ANewBridgeHoldsNothingAndTheFlagIsFalse)
{
    const Notif notif;
    EXPECT_FALSE(notif.isNewiTunes());
    EXPECT_EQ(notif.DNC(), nullptr);
    EXPECT_EQ(notif.lastNotifPlayer(), std::nullopt);
    EXPECT_FALSE(notif.lastImage());
    EXPECT_EQ(notif.qc(), nullptr);
}

TEST(NotifFields, AGetterValueStaysValidAfterALaterSetAndTheSetterReleasesTheOldValue)
{
    Notif notif;
    auto first = std::make_shared<fakes::FakeCompositionView>();
    const std::weak_ptr<fakes::FakeCompositionView> watchFirst = first;
    // Moving first in leaves the bridge as the only owner, so the weak pointer can tell exactly
    // when the last reference goes.
    notif.setQc(std::move(first));

    auto held = notif.qc();
    notif.setQc(std::make_shared<fakes::FakeCompositionView>());
    ASSERT_FALSE(watchFirst.expired()) << "the getter's copy must keep the old view alive";
    EXPECT_EQ(held, watchFirst.lock());
    // held is the last expected owner here: once it is dropped, the view can only survive if the
    // bridge still refers to it.
    held.reset();
    EXPECT_TRUE(watchFirst.expired()) << "the setter must not keep a reference to the value it replaced";

    auto image = fakes::makeImage("cover");
    // The weak pointer watches the image's implementation without owning it. After the move the
    // bridge holds the image, and later only heldImage does.
    const std::weak_ptr<const platform::ImageImpl> watchImage = image.impl();
    notif.setLastImage(std::move(image));
    const auto heldImage = notif.lastImage();
    notif.setLastImage({});
    EXPECT_FALSE(watchImage.expired());
    EXPECT_EQ(fakes::labelOf(heldImage), "cover");

    notif.setLastNotifPlayer(std::string("iTunes"));
    const auto heldPlayer = notif.lastNotifPlayer();
    notif.setLastNotifPlayer(std::string("Spotify"));
    EXPECT_EQ(heldPlayer, "iTunes");
}

// An unguarded getter copies a pointer while a setter frees it: under the address sanitizer this shows as
// a use after free. Bounded by iterations, not by time.
TEST(NotifFields, GettersAndSettersRacingOnTwoThreadsNeverHandOutAFreedValue)
{
    Notif notif;
    // The flag is atomic because one thread writes it while the other polls it; a plain bool would
    // itself be a data race.
    std::atomic<bool> done {false};
    std::thread setter([&] {
        for (int i = 0; i < 5000; ++i) {
            notif.setLastImage(fakes::makeImage("image " + std::to_string(i)));
            notif.setQc(std::make_shared<fakes::FakeCompositionView>());
        }
        done = true;
    });
    // Only the main thread touches this counter, so it needs no guarding.
    int broken = 0;
    while (!done) {
        // An empty image is accepted, since the first read may come before the first set. A
        // non-empty one must still have the width of 64 that the test expects from makeImage.
        if (const auto image = notif.lastImage(); image && image.pixelsWide() != 64)
            ++broken;
        if (const auto view = notif.qc(); view && view->frame().width != 1280)
            ++broken;
    }
    // Joining first makes the next read see the last value set, from i = 4999. If the setter
    // finishes before the main loop starts, the loop body runs zero times and only this final
    // state is checked.
    setter.join();
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(fakes::labelOf(notif.lastImage()), "image 4999");
}

// --- the poll ---

struct PollCase {
    const char* name;
    platform::Text lastNotifPlayer;
    bool isNewiTunes;
    // The two answers differ in each row, so reading the wrong property shows up in the result:
    // with 7 and 83.7, a Position of 7 would mean the integer was read.
    std::int64_t integerPosition; // what the player answers when read as an integer
    double realPosition; // ... and as a real number
    // When this is nullptr the view must also receive nothing, and the two fields below are not
    // looked at.
    const char* askedIdentity; // nullptr: no proxy may be made
    const char* positionRead; // "integerPlayerPosition" or "realPlayerPosition"
    std::int64_t position; // what "Position" must become
};

// gtest finds this function by argument-dependent lookup and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const PollCase& c, std::ostream* out)
{
    *out << c.name;
}

// The TEST_F tests further down share this class but must not call GetParam(), which has a value
// only inside TEST_P.
class NotifPoll : public NotifFixture, public testing::WithParamInterface<PollCase> { };

TEST_P(NotifPoll, AsksTheLastPlayerOnce)
{
    const auto& c = GetParam();
    // Both players get the same answers, so the position cannot reveal which one was asked; the
    // proxy log checks that.
    for (auto* player : {&iTunes(), &spotify()}) {
        player->integerPosition = c.integerPosition;
        player->realPosition = c.realPosition;
    }
    notif->setLastNotifPlayer(c.lastNotifPlayer);
    notif->setIsNewiTunes(c.isNewiTunes);

    notif->updatePlayerPosition();

    // Returning here is required: the checks below build strings from askedIdentity and
    // positionRead, which must not be null.
    if (!c.askedIdentity) {
        EXPECT_TRUE(fake.players->proxyLog.empty());
        EXPECT_TRUE(view->inputs.empty());
        return;
    }
    // Comparing the whole log, not just searching it, also rules out a second proxy or a proxy for
    // the other player.
    EXPECT_EQ(fake.players->proxyLog, std::vector<std::string> {c.askedIdentity});
    const auto& asked = fake.players->player(c.askedIdentity);
    EXPECT_EQ(asked.readLog, std::vector<std::string> {c.positionRead});
    EXPECT_EQ(fakes::describeInputs(view->inputs),
        std::vector<std::string> {"\"Position\" = integer " + std::to_string(c.position)});
}

// The expected result for 1e300, which lies far outside the 64-bit range, where a plain cast from
// double is undefined.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

// Rows with no, an empty, an unknown or a differently cased name expect no proxy at all. In the
// others a real position loses its fraction toward zero: 83.7 becomes 83, and -0.5 becomes 0 where
// rounding down would give -1.
INSTANTIATE_TEST_SUITE_P(LastPlayers, NotifPoll,
    testing::Values(PollCase {"before_any_player", std::nullopt, false, 5, 5.5, nullptr, nullptr, 0},
        PollCase {"empty_name", std::string(), true, 5, 5.5, nullptr, nullptr, 0},
        PollCase {"unknown_name", std::string("VLC"), false, 5, 5.5, nullptr, nullptr, 0},
        PollCase {"name_in_another_case", std::string("itunes"), true, 5, 5.5, nullptr, nullptr, 0},
        PollCase {"itunes_new_truncates_a_real", std::string("iTunes"), true, 7, 83.7, "com.apple.iTunes",
            "realPlayerPosition", 83},
        PollCase {"itunes_old_reads_an_integer", std::string("iTunes"), false, 83, 99.9, "com.apple.iTunes",
            "integerPlayerPosition", 83},
        PollCase {"spotify_below_one_second", std::string("Spotify"), false, 7, 0.99, "com.spotify.client",
            "realPlayerPosition", 0},
        PollCase {"spotify_negative_truncates_toward_zero", std::string("Spotify"), false, 7, -0.5,
            "com.spotify.client", "realPlayerPosition", 0},
        PollCase {"spotify_ignores_the_itunes_flag", std::string("Spotify"), true, 7, 42.9, "com.spotify.client",
            "realPlayerPosition", 42},
        // A player may answer anything; a NaN or an enormous number must not be an undefined conversion.
        PollCase {"nan_position_is_zero", std::string("Spotify"), false, 7, std::nan(""), "com.spotify.client",
            "realPlayerPosition", 0},
        PollCase {"enormous_position_saturates", std::string("iTunes"), true, 7, 1e300, "com.apple.iTunes",
            "realPlayerPosition", int64Max}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifPoll, EveryRunMakesAFreshProxyAndSetsPositionAgainEvenWhenUnchanged)
{
    notif->setLastNotifPlayer(std::string("Spotify"));
    spotify().realPosition = 12.0;
    notif->updatePlayerPosition();
    // Nothing changed since the first run, yet a second proxy, a second read and a second
    // identical input are expected, so the poll may not cache or skip equal values.
    notif->updatePlayerPosition();
    EXPECT_EQ(spotify().proxiesMade, 2);
    EXPECT_EQ(spotify().reads("realPlayerPosition"), 2);
    EXPECT_EQ(fakes::describeInputs(view->inputs),
        (std::vector<std::string> {"\"Position\" = integer 12", "\"Position\" = integer 12"}));
}

TEST_F(NotifPoll, AFailureRaisedByThePlayerEndsTheRunWithoutSettingPosition)
{
    notif->setLastNotifPlayer(std::string("iTunes"));
    // The iTunes flag was not set in this test, so the poll reads the integer property; a failure
    // scripted on the real one would not be reached.
    iTunes().failures["integerPlayerPosition"] = fakes::Failure::platformError;
    EXPECT_THROW(notif->updatePlayerPosition(), platform::PlatformError);
    EXPECT_TRUE(view->inputs.empty());

    iTunes().proxyFailure = fakes::Failure::platformError;
    EXPECT_THROW(notif->updatePlayerPosition(), platform::PlatformError);
    EXPECT_TRUE(view->inputs.empty());
}

TEST_F(NotifPoll, APlayerThatIsNotThereAnswersZeroAndThePollPublishesIt)
{
    // No player scripted under the identity: the proxy is absent and every read through it gives zero.
    notif->setLastNotifPlayer(std::string("Spotify"));
    notif->updatePlayerPosition();
    // The count is looked up by identity, without the spotify() accessor. An absent player still
    // differs from no player name: here one proxy is made and 0 is published, whereas without a
    // name the view gets nothing.
    EXPECT_EQ(fake.players->proxiesMade(kSpotifyIdentity), 1);
    EXPECT_EQ(fakes::describeInputs(view->inputs), std::vector<std::string> {"\"Position\" = integer 0"});
}

} // namespace
