// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Artwork: what each player's artwork operation leaves in lastImage, when the fallback icon stands in, which
// failures are caught and which pass, and the PNG export.
#include "platform/PlatformError.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using fakes::bytes;
using fakes::Failure;
using fakes::FakeTrack;
using fakes::kITunesIdentity;
using fakes::kSpotifyIdentity;
using fakes::labelOf;

// Both the name the bundle is asked for and the label of the image the fake bundle returns, so the
// tests can compare stored() with it directly.
constexpr const char* kIcon = "icon_128x128.png";

class NotifArtworkFixture : public testing::Test {
protected:
    void SetUp() override
    {
        fake.install();
        notif->setQc(view);
        // Something to be replaced, so that "stored absent" is told apart from "not touched".
        notif->setLastImage(fakes::makeImage("previous"));
    }

    // The fakes behind the two players, which a test scripts before it calls the operation. Their
    // logs and counters of reads are looked at afterwards.
    fakes::FakePlayer& iTunes() { return fake.players->player(kITunesIdentity); }
    fakes::FakePlayer& spotify() { return fake.players->player(kSpotifyIdentity); }
    // The label of the image held now, or nullopt when it is absent. Equal labels do not mean the
    // same image; where that matters the tests compare the images themselves.
    std::optional<std::string> stored() const { return labelOf(notif->lastImage()); }

    fakes::FakePlatform fake;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::shared_ptr<Notif> notif = std::make_shared<Notif>();
};

// --- iTunes ---

struct ITunesArtworkCase {
    const char* name;
    // Runs after SetUp and before the operation. It gets the whole platform as well as the player,
    // because some rows change the decoder, the bundle or the set of players.
    std::function<void(fakes::FakePlatform&, fakes::FakePlayer&)> script;
    std::optional<std::string> stored; // label of the stored image; absent: an absent image
    // Counts attempts, including those that fail or find nothing, so a row can have a look-up and
    // still store an absent image.
    int iconLookups;
};

void PrintTo(const ITunesArtworkCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifITunesArtwork : public NotifArtworkFixture, public testing::WithParamInterface<ITunesArtworkCase> { };

// Three outcomes are told apart: the decoded image, an absent image, and the icon. The look-up
// count shows that the icon was not asked for when an artwork was found, even if that artwork
// could not be turned into an image.
TEST_P(NotifITunesArtwork, ArtworkOrIcon)
{
    const auto& c = GetParam();
    c.script(fake, iTunes());
    notif->iTunesArtworkImage();
    EXPECT_EQ(stored(), c.stored);
    EXPECT_EQ(static_cast<int>(fake.bundle->imageLookups.size()), c.iconLookups);
    for (const auto& name : fake.bundle->imageLookups)
        EXPECT_EQ(name, kIcon);
    EXPECT_TRUE(view->inputs.empty()) << "the artwork operations never touch the composition";
}

// The order of the list is the player's order, which decides the artwork used. An empty list is a
// track without artwork, while a nullopt in it is an artwork that exists but has no data.
FakeTrack trackWithArtworks(std::vector<std::optional<platform::Bytes>> artworks)
{
    FakeTrack track;
    track.name = "Song";
    track.artworks = std::move(artworks);
    return track;
}

// The icon stands in when there is no artwork to take or when a platform error is raised on the
// way. An artwork that is there but has no data, or whose bytes are no image, is an answer and not
// a failure: it is stored as absent and no icon is looked up.
INSTANTIATE_TEST_SUITE_P(ArtworkLists, NotifITunesArtwork,
    testing::Values(ITunesArtworkCase {"the_last_of_several_artworks",
                        [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                            // Both are made decodable, so that picking the wrong one would show as
                            // the label "front" and not as some other failure.
                            f.imageDecoder->decodes(bytes("front"), "front");
                            f.imageDecoder->decodes(bytes("back"), "back");
                            p.track = trackWithArtworks({bytes("front"), bytes("back")});
                        },
                        "back", 0},
        ITunesArtworkCase {"an_empty_artwork_list_gives_the_icon",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) { p.track = trackWithArtworks({}); }, kIcon, 1},
        ITunesArtworkCase {
            "no_current_track_gives_the_icon", [](fakes::FakePlatform&, fakes::FakePlayer&) {}, kIcon, 1},
        ITunesArtworkCase {"a_player_not_scripted_gives_the_icon",
            [](fakes::FakePlatform& f, fakes::FakePlayer&) {
                // The new registry has no players in it. It takes effect only when the platform is
                // installed again, and the player passed in belongs to the old registry, so it is
                // not to be used from here on.
                f.players = std::make_shared<fakes::FakePlayerScripting>();
                f.install();
            },
            kIcon, 1},
        ITunesArtworkCase {"bytes_that_are_no_image_store_absent_not_the_icon",
            [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                // The decoder answers with no image here and does not raise, unlike the "poison"
                // row, which therefore ends in the icon.
                f.imageDecoder->isNoImage(bytes("garbage"));
                p.track = trackWithArtworks({bytes("garbage")});
            },
            std::nullopt, 0},
        ITunesArtworkCase {"an_artwork_without_data_stores_absent",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) { p.track = trackWithArtworks({std::nullopt}); },
            std::nullopt, 0},
        ITunesArtworkCase {"a_decoder_that_raises_gives_the_icon",
            [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                f.imageDecoder->raisesOn(bytes("poison"));
                p.track = trackWithArtworks({bytes("poison")});
            },
            kIcon, 1},
        ITunesArtworkCase {"a_raising_proxy_gives_the_icon",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) { p.proxyFailure = Failure::platformError; }, kIcon, 1},
        ITunesArtworkCase {"a_raising_track_read_gives_the_icon",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) {
                // The track has an artwork, so an empty list cannot be what brings the icon; only
                // the failing read can. The next two rows do the same for the later reads.
                p.track = trackWithArtworks({bytes("front")});
                p.failures["currentTrack"] = Failure::platformError;
            },
            kIcon, 1},
        ITunesArtworkCase {"a_raising_artwork_list_gives_the_icon",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) {
                p.track = trackWithArtworks({bytes("front")});
                p.failures["artworks"] = Failure::platformError;
            },
            kIcon, 1},
        ITunesArtworkCase {"a_raising_raw_data_read_gives_the_icon",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) {
                p.track = trackWithArtworks({bytes("front")});
                p.failures["rawData"] = Failure::platformError;
            },
            kIcon, 1},
        ITunesArtworkCase {"a_missing_icon_makes_the_fallback_absent",
            [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                // The look-up still happens and is counted, but it finds nothing, and that result
                // is stored in place of the previous image.
                f.bundle->removeImage(kIcon);
                p.track = trackWithArtworks({});
            },
            std::nullopt, 1},
        ITunesArtworkCase {"failing_icon_look_up_in_the_guard_is_caught_and_retried",
            [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                // One failure: the look-up for the empty list raises inside the guard, and the
                // handler then asks again and gets the icon, which makes two look-ups.
                f.bundle->imageLookupFailures = 1;
                p.track = trackWithArtworks({});
            },
            kIcon, 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifArtworkFixture, ITunesAsksOnlyTheLastArtworkForItsBytes)
{
    fake.imageDecoder->decodes(bytes("back"), "back");
    iTunes().track = trackWithArtworks({bytes("front"), bytes("back")});
    notif->iTunesArtworkImage();
    // One rawData read although the track has two artworks: the bytes of the first are not fetched
    // and then thrown away.
    EXPECT_EQ(iTunes().readLog, (std::vector<std::string> {"currentTrack", "artworks", "rawData"}));
    EXPECT_EQ(fake.imageDecoder->decoded, std::vector<platform::Bytes> {bytes("back")});
}

TEST_F(NotifArtworkFixture, TwoCallsForTheSameTrackAskThePlayerTwiceAndReplaceTheFieldTwice)
{
    fake.imageDecoder->decodes(bytes("cover"), "cover");
    iTunes().track = trackWithArtworks({bytes("cover")});
    notif->iTunesArtworkImage();
    // Keeping this copy holds the first image alive, so the comparison at the end is between two
    // images that exist at the same time.
    const auto first = notif->lastImage();
    notif->iTunesArtworkImage();
    const auto second = notif->lastImage();

    EXPECT_EQ(iTunes().proxiesMade, 2);
    EXPECT_EQ(iTunes().reads("rawData"), 2);
    EXPECT_EQ(fake.imageDecoder->decoded.size(), 2u);
    EXPECT_EQ(labelOf(first), "cover");
    EXPECT_EQ(labelOf(second), "cover");
    // The labels above are equal, so this comparison has to go by identity and not by content.
    EXPECT_FALSE(first == second) << "each call must build a new image, not keep the one it has";
}

TEST_F(NotifArtworkFixture, TheFallbackIconIsLookedUpEveryTimeItIsNeeded)
{
    iTunes().track = trackWithArtworks({});
    // Two players in turn, neither with an artwork to give, so the three entries below also show
    // that no operation reuses an icon found by another.
    notif->iTunesArtworkImage();
    notif->spotifyArtworkImage();
    notif->iTunesArtworkImage();
    EXPECT_EQ(fake.bundle->imageLookups, (std::vector<std::string> {kIcon, kIcon, kIcon}));
}

// Failures that the operations let through. The guard catches platform errors only, so these are
// either of another kind, or platform errors raised by the handler itself, where nothing catches
// them any more.
struct PassingFailureCase {
    const char* name;
    std::function<void(fakes::FakePlatform&, fakes::FakePlayer&)> script;
    bool isPlatformError; // otherwise any other kind
};

void PrintTo(const PassingFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifArtworkFailurePasses : public NotifArtworkFixture,
                                  public testing::WithParamInterface<PassingFailureCase> { };

TEST_P(NotifArtworkFailurePasses, ToTheCaller)
{
    const auto& c = GetParam();
    // Both players get the same script, because the loop below tries the operation of each.
    c.script(fake, iTunes());
    c.script(fake, spotify());
    const auto before = notif->lastImage();
    // The two operations have the same signature, so one loop can call them through pointers to
    // members.
    for (const auto operation : {&Notif::iTunesArtworkImage, &Notif::spotifyArtworkImage}) {
        // An operation uses up both failures, one inside the guard and one in the handler, so they
        // are set again for each. The other rows need none: there the icon look-up must not be
        // what throws.
        fake.bundle->imageLookupFailures = c.isPlatformError ? 2 : 0;
        if (c.isPlatformError)
            EXPECT_THROW((notif.get()->*operation)(), platform::PlatformError);
        else
            EXPECT_THROW((notif.get()->*operation)(), std::logic_error);
        // Compares with the image itself and not its label, so even storing an equal copy would
        // show.
        EXPECT_TRUE(notif->lastImage() == before) << "a failure that passes out stores nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, NotifArtworkFailurePasses,
    testing::Values(
        // The first look-up fails inside the guard, the second one in the handler's own fallback.
        PassingFailureCase {"a_failing_fallback_inside_the_handler",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) { p.track = trackWithArtworks({}); }, true},
        PassingFailureCase {"a_failure_of_another_kind_from_the_player",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) {
                p.track = trackWithArtworks({});
                p.failures["currentTrack"] = Failure::otherFailure;
            },
            false},
        PassingFailureCase {"a_failure_of_another_kind_from_making_the_proxy",
            [](fakes::FakePlatform&, fakes::FakePlayer& p) { p.proxyFailure = Failure::otherFailure; }, false},
        PassingFailureCase {"no_bundle_installed",
            [](fakes::FakePlatform& f, fakes::FakePlayer& p) {
                p.track = trackWithArtworks({});
                // Takes the current set and removes only the bundle, so the players still answer
                // and it is the need for the icon that fails. That failure is a logic_error, which
                // the guard does not catch.
                auto backends = f.backends();
                backends.mainBundle = nullptr;
                platform::installBackends(backends);
            },
            false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifArtworkFixture, ADecoderFailureOfAnotherKindPassesOut)
{
    fake.imageDecoder->raisesOtherFailureOn(bytes("odd"));
    iTunes().track = trackWithArtworks({bytes("odd")});
    // The counterpart of the "poison" row: the same place in the operation, but a failure that is
    // no platform error, so no icon is tried.
    EXPECT_THROW(notif->iTunesArtworkImage(), std::logic_error);
    EXPECT_EQ(stored(), "previous");
}

TEST_F(NotifArtworkFixture, AFailureAndThenAFailingFallbackPassOut)
{
    iTunes().track = trackWithArtworks({bytes("front")});
    iTunes().failures["rawData"] = Failure::platformError;
    // One is enough here, where the table above needs two: the failing rawData read has already
    // led into the handler, so the first icon look-up is the handler's own.
    fake.bundle->imageLookupFailures = 1;
    EXPECT_THROW(notif->iTunesArtworkImage(), platform::PlatformError);
    EXPECT_EQ(stored(), "previous");
}

// --- Spotify ---

struct SpotifyArtworkCase {
    const char* name;
    bool hasTrack;
    std::vector<std::string> answers; // labels of the successive `artwork` answers; "" is absent
    std::optional<std::string> stored;
    // Tells the ways to the icon apart: no read without a track, one when the first answer is
    // absent, and two when it is present.
    int artworkReads;
};

void PrintTo(const SpotifyArtworkCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifSpotifyArtwork : public NotifArtworkFixture, public testing::WithParamInterface<SpotifyArtworkCase> { };

TEST_P(NotifSpotifyArtwork, SecondAnswerOrIcon)
{
    const auto& c = GetParam();
    spotify().playerStates = {platform::kPlayerStatePlaying};
    // Without a track the fake keeps its default, which is no current track.
    if (c.hasTrack) {
        FakeTrack track;
        // Successive reads get successive answers, so a row can let the artwork change or vanish
        // between the two.
        for (const auto& label : c.answers)
            track.artworkAnswers.push_back(label.empty() ? platform::Image {} : fakes::makeImage(label));
        spotify().track = track;
    }
    notif->spotifyArtworkImage();
    EXPECT_EQ(stored(), c.stored);
    EXPECT_EQ(spotify().reads("artwork"), c.artworkReads);
    EXPECT_EQ(spotify().reads("currentTrack"), 1) << "both artwork reads go through the same track";
}

// The first answer only decides whether there is an artwork; the image stored is the second. With
// "first" and then "second" the result is "second", and when the artwork vanishes in between an
// absent image is stored and not the icon.
INSTANTIATE_TEST_SUITE_P(ArtworkAnswers, NotifSpotifyArtwork,
    testing::Values(
        SpotifyArtworkCase {"present_twice_stores_the_second_answer", true, {"first", "second"}, "second", 2},
        SpotifyArtworkCase {"present_then_absent_stores_absent", true, {"first", ""}, std::nullopt, 2},
        SpotifyArtworkCase {"absent_gives_the_icon", true, {""}, kIcon, 1},
        SpotifyArtworkCase {"no_current_track_gives_the_icon", false, {}, kIcon, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifArtworkFixture, SpotifyFailuresGiveTheIcon)
{
    FakeTrack track;
    track.artworkAnswers = {fakes::makeImage("cover")};
    spotify().track = track;
    for (const char* property : {"currentTrack", "artwork"}) {
        // After the first round the icon is already stored, so without this the second round would
        // pass even if the operation stored nothing.
        notif->setLastImage(fakes::makeImage("previous"));
        // Assigns the whole map, so the failure of the round before is gone and just one property
        // fails at a time.
        spotify().failures = {{property, Failure::platformError}};
        notif->spotifyArtworkImage();
        EXPECT_EQ(stored(), kIcon) << property;
    }
}

TEST_F(NotifArtworkFixture, AMissingIconMakesEveryFallbackAbsent)
{
    fake.bundle->removeImage(kIcon);
    iTunes().track = trackWithArtworks({});
    notif->iTunesArtworkImage();
    EXPECT_FALSE(notif->lastImage());
    // Puts an image back, so that the absence checked at the end is the work of the Spotify call
    // and not left over from the iTunes one.
    notif->setLastImage(fakes::makeImage("previous"));
    spotify().failures["currentTrack"] = Failure::platformError;
    notif->spotifyArtworkImage();
    EXPECT_FALSE(notif->lastImage());
}

// --- PNG export ---

struct ExportCase {
    const char* name;
    // A function and not an image, so that the image is made inside the running test and not when
    // the table is built.
    std::function<platform::Image()> image;
    std::optional<platform::Bytes> png;
};

void PrintTo(const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifArtworkExport : public NotifArtworkFixture, public testing::WithParamInterface<ExportCase> { };

// Despite their names the two exports read the same field and no player, so a row sets the image
// directly and expects the same bytes from both.
TEST_P(NotifArtworkExport, BothNamesEncodeLastImageAlike)
{
    const auto& c = GetParam();
    notif->setLastImage(c.image());
    EXPECT_EQ(notif->iTunesArtworkImageData(), c.png);
    EXPECT_EQ(notif->spotifyArtworkImageData(), c.png);
}

// Whatever keeps the image from being encoded ends as absent data: no image, no representation,
// one without PNG data, or one that raises. The caller gets nullopt and not an exception.
INSTANTIATE_TEST_SUITE_P(Images, NotifArtworkExport,
    testing::Values(ExportCase {"absent_image", [] { return platform::Image {}; }, std::nullopt},
        ExportCase {"png_representation", [] { return fakes::makeImage("cover"); }, fakes::pngBytesOf("cover")},
        ExportCase {
            "no_representations", [] { return fakes::makeImage("bare", fakes::Representations::none); }, std::nullopt},
        ExportCase {"representation_without_png_data",
            [] { return fakes::makeImage("mute", fakes::Representations::noPngData); }, std::nullopt},
        ExportCase {"representation_that_raises",
            [] { return fakes::makeImage("broken", fakes::Representations::raises); }, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotifArtworkFixture, TheExportEncodesWhicheverPlayerSuppliedTheImage)
{
    FakeTrack spotifyTrack;
    spotifyTrack.artworkAnswers = {fakes::makeImage("spotify cover")};
    spotify().track = spotifyTrack;
    // No iTunes track is set at this point, so the bytes that the iTunes export returns can only
    // come from the image stored by this call.
    notif->spotifyArtworkImage();
    EXPECT_EQ(notif->iTunesArtworkImageData(), fakes::pngBytesOf("spotify cover"));
    EXPECT_EQ(notif->spotifyArtworkImageData(), fakes::pngBytesOf("spotify cover"));

    fake.imageDecoder->decodes(bytes("itunes"), "itunes cover");
    iTunes().track = trackWithArtworks({bytes("itunes")});
    // Replaces the Spotify image, and both exports must follow at once, with nothing kept from the
    // encoding before. The label differs from the raw bytes, so the result is known to come from
    // the decoded image.
    notif->iTunesArtworkImage();
    EXPECT_EQ(notif->spotifyArtworkImageData(), fakes::pngBytesOf("itunes cover"));
    EXPECT_EQ(notif->iTunesArtworkImageData(), fakes::pngBytesOf("itunes cover"));
}

} // namespace
