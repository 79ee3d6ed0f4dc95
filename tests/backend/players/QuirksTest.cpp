// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Real players' quirks, one row each: what the player sends, and what the display's side must see.
#include "PlayersFixture.h"

#include "platform/PlayerNames.h"
#include "platform/mpris/ArtworkLoader.h"

#include <QDBusObjectPath>

#include <functional>
#include <limits>

namespace players_test {
namespace {

using platform::kPlayerStatePaused;
using platform::kPlayerStateStopped;

const QString kVlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");
const QString kSpotify = QStringLiteral("org.mpris.MediaPlayer2.spotify");
// The Firefox and Chromium rows both expect their post under this name, while the Spotify rows
// look for kSpotifyName.
const std::string kITunesName = platform::kOtherPlayerNotification;
const std::string kSpotifyName = platform::kSpotifyNotification;
// What the decoder keeps of one text (UTF-16 units).
constexpr std::size_t kLongestText = 1024;

// Gives the text the D-Bus object path type that MPRIS prescribes for mpris:trackid.
// TrackIdAsString passes a plain string instead, so the two types must stay distinct here.
QVariant path(const char* value)
{
    return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(value)));
}
// Fixes the type to a 64-bit integer, which is what MPRIS uses for positions and lengths. A bare
// literal such as the 42'000'000 in SpotifySendsPositionAsInt32 becomes an int and travels as 32
// bits.
QVariant int64(qlonglong value)
{
    return QVariant::fromValue(value);
}

// A player's properties with exactly this metadata (types as given).
QVariantMap withMetadata(QVariantMap metadata, const char* status = "Playing", QVariant position = int64(0))
{
    // With Rate at 1.0, one second of advanceClock adds one second to the position of a playing
    // row, which is what expectations such as 5.0 and 10.0 rest on.
    return {{QStringLiteral("PlaybackStatus"), QString::fromLatin1(status)}, {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Position"), position}, {QStringLiteral("Metadata"), metadata}};
}
// A plain track, with one metadata entry replaced (or removed, with an invalid value).
QVariantMap trackWith(const char* key, QVariant value)
{
    // The rows' expectations lean on these values: the length of 215'000'000 microseconds shows up
    // as 215'000 milliseconds in a notification, and the title as "Song".
    QVariantMap metadata {{QStringLiteral("mpris:trackid"), path("/t/1")},
        {QStringLiteral("xesam:title"), QStringLiteral("Song")},
        {QStringLiteral("xesam:artist"), QStringList {QStringLiteral("Artist")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Album")}, {QStringLiteral("mpris:length"), int64(215'000'000)}};
    // An empty {} as value arrives as an invalid QVariant and removes the key:
    // trackWith("mpris:length", {}) gives a track without a length. trackWith("", {}) removes a
    // key that is not there, so it gives the plain track unchanged.
    if (value.isValid())
        metadata[QString::fromLatin1(key)] = value;
    else
        metadata.remove(QString::fromLatin1(key));
    return withMetadata(metadata);
}

// One row of the table. IsHandled uses the fields in time order: busName and initial before the
// watcher starts, then once it has started, and check last.
struct Quirk {
    const char* name;
    QString busName;
    QVariantMap initial;
    std::function<void(FakeMprisPlayer&, PlayersFixture&)> then; // signals after the player was seen; may be empty
    // Gets the fixture but not the player, so a check judges by what came out on the display's
    // side.
    std::function<void(PlayersFixture&)> check;
    // A player that holds every call unanswered; the watcher then waits for it only a short call timeout.
    enum class Calls { answered, held } calls = Calls::answered;
};

// The array is filled during start-up, after kVlc and kSpotify, which have to stand above it
// because their values are copied into the rows. Names become part of the test names, so they must
// be unique and made of letters and digits.
const Quirk kQuirks[] = {
    {"SpotifyReportsPositionZeroWhilePlaying", kSpotify, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            // The count has reached 10 when the zero arrives; believing the zero would give 0
            // instead of the expected 10.0.
            f.advanceClock(10);
            p.announce({{QStringLiteral("Position"), int64(0)}});
        },
        [](PlayersFixture& f) { EXPECT_DOUBLE_EQ(f.proxy("com.spotify.client").realPlayerPosition(), 10.0); }},
    {"SpotifySendsPositionAsInt32", kSpotify,
        withMetadata({{QStringLiteral("xesam:title"), QStringLiteral("S")}}, "Playing", 42'000'000), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.proxy("com.spotify.client").integerPlayerPosition(), 42); }},
    {"SpotifyOpenImageUrlIsRewritten", kSpotify, trackWith("", {}), {},
        [](PlayersFixture&) {
            using platform::mpris::ArtworkLoader;
            // The host changes while the path with the image's id stays. fetchedUrl is static, so
            // this row calls it directly and needs nothing from its player.
            EXPECT_EQ(ArtworkLoader::fetchedUrl(QStringLiteral("https://open.spotify.com/image/ab67616d0000b273")),
                QUrl(QStringLiteral("https://i.scdn.co/image/ab67616d0000b273")));
            // The same host with a path other than /image/ comes back unchanged, so the host alone
            // does not decide.
            EXPECT_EQ(ArtworkLoader::fetchedUrl(QStringLiteral("https://open.spotify.com/track/x")),
                QUrl(QStringLiteral("https://open.spotify.com/track/x")));
        }},
    {"SpotifyEmptyMetadataAfterStartUpPostsNothing", kSpotify, withMetadata({}), {},
        [](PlayersFixture& f) {
            EXPECT_TRUE(f.posts.empty());
            EXPECT_FALSE(f.proxy("com.spotify.client").currentTrack());
            // Being listed as running depends on the player being on the bus, not on its having a
            // track.
            EXPECT_EQ(f.workspace->runningApplications().size(), 1u);
        }},
    {"SpotifyEmptyMetadataUntilTheNextTrack", kSpotify, withMetadata({}),
        [](FakeMprisPlayer& p, PlayersFixture&) { p.change(trackWith("", {})); },
        [](PlayersFixture& f) {
            // Exactly one post shows that the empty start added none. The assertion also stops the
            // check before lastUserInfo is asked for a post that never came.
            ASSERT_EQ(f.postsNamed(kSpotifyName).size(), 1u);
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Song"));
            // Spotify's notification carries the length under "Duration", where the VLC rows read
            // "Total Time". Both are in milliseconds: 215'000'000 microseconds / 1000 = 215'000.
            EXPECT_EQ(f.lastUserInfo().at("Duration"), integer(215'000));
        }},
    {"TrackIdAsString", kVlc, trackWith("mpris:trackid", QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC")), {},
        [](PlayersFixture& f) {
            // An id of the wrong D-Bus type costs nothing else: the title still reaches both the
            // notification and the proxy.
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Song"));
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentTrack().name(), std::optional<std::string>("Song"));
        }},
    {"NoTrackPathMeansNoTrack", kVlc,
        withMetadata({{QStringLiteral("mpris:trackid"), path("/org/mpris/MediaPlayer2/TrackList/NoTrack")}}), {},
        [](PlayersFixture& f) {
            EXPECT_TRUE(f.posts.empty());
            EXPECT_FALSE(f.proxy("com.apple.iTunes").currentTrack());
            // currentTrack() can still be asked when there is no track; its duration is then 0.
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentTrack().integerDuration(), 0);
        }},
    {"LengthAsInt64", kVlc, trackWith("mpris:length", int64(215'000'000)), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Total Time"), integer(215'000)); }},
    {"LengthAsUInt64", kVlc, trackWith("mpris:length", QVariant::fromValue(qulonglong(215'000'000))), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Total Time"), integer(215'000)); }},
    {"LengthAsInt32", kVlc, trackWith("mpris:length", QVariant::fromValue(int(215'000'000))), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Total Time"), integer(215'000)); }},
    {"LengthAsDouble", kVlc, trackWith("mpris:length", 215'900'000.0), {},
        [](PlayersFixture& f) {
            // The 0.9 s tells milliseconds apart from whole seconds: 215'900'000 microseconds must
            // give 215'900 here and 215.9 below, so rounding to seconds on the way would fail
            // both.
            EXPECT_EQ(f.lastUserInfo().at("Total Time"), integer(215'900));
            EXPECT_DOUBLE_EQ(f.proxy("com.apple.iTunes").currentTrack().realDuration(), 215.9);
        }},
    {"LengthNegative", kVlc, trackWith("mpris:length", int64(-1)), {},
        [](PlayersFixture& f) {
            // An unusable length leaves the key out of the notification, while the proxy, which
            // has to return a number, says 0.
            EXPECT_FALSE(f.lastUserInfo().count("Total Time"));
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentTrack().integerDuration(), 0);
        }},
    {"LengthMissing", kVlc, trackWith("mpris:length", {}), {},
        [](PlayersFixture& f) { EXPECT_FALSE(f.lastUserInfo().count("Total Time")); }},
    {"LengthAsTextIsSkipped", kVlc, trackWith("mpris:length", QStringLiteral("215000000")), {},
        [](PlayersFixture& f) {
            // The text holds a readable number, but the type decides: it is not parsed, and the
            // length counts as unknown.
            EXPECT_FALSE(f.lastUserInfo().count("Total Time"));
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Song")); // the rest of the metadata still counts
        }},
    {"TitleOfWrongTypeIsSkipped", kVlc, trackWith("xesam:title", 42), {},
        [](PlayersFixture& f) {
            // Name stays in the notification as empty text, whereas an artist without text is left
            // out altogether, as ArtistAsListOfEmptyText expects.
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("")) << "a track with its artist, and no title to show";
            EXPECT_EQ(f.lastUserInfo().at("Artist"), text("Artist"));
        }},
    {"ArtistAsPlainString", kVlc, trackWith("xesam:artist", QStringLiteral("Solo")), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Artist"), text("Solo")); }},
    {"ArtistAsList", kVlc, trackWith("xesam:artist", QStringList {QStringLiteral("A"), QStringLiteral("B")}), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Artist"), text("A, B")); }},
    {"ArtistAsListOfEmptyText", kVlc, trackWith("xesam:artist", QStringList {QString()}), {},
        [](PlayersFixture& f) {
            // A list holding one empty text counts as no artist, so the key is absent and the
            // proxy's optional is empty, rather than both holding "".
            EXPECT_FALSE(f.lastUserInfo().count("Artist"));
            EXPECT_FALSE(f.proxy("com.apple.iTunes").currentTrack().artist());
        }},
    {"BurstForOneTrackChangeFirstWithoutArtUrl", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture&) {
            // The image is a local file made while the test runs, so loading the artwork needs no
            // network.
            const QString art = fileUrlWith(pngBytes(8, 8), QStringLiteral("burst.png"));
            // The new track id marks a track change; artist, album and length stay those of the
            // plain track.
            QVariantMap two = trackWith("mpris:trackid", path("/t/2"));
            QVariantMap metadata = two.value(QStringLiteral("Metadata")).toMap();
            metadata[QStringLiteral("xesam:title")] = QStringLiteral("Two");
            // The first signal of the burst names the new track without its picture. Posting right
            // here would send a notification with no artwork, and the next signal would call for
            // another.
            p.change({{QStringLiteral("Metadata"), metadata}});
            metadata[QStringLiteral("mpris:artUrl")] = art;
            p.change({{QStringLiteral("Metadata"), metadata}});
            p.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
                {QStringLiteral("Position"), int64(0)}});
            // Repeats the metadata already sent. It must not count as another change, or the check
            // would find more than two posts.
            p.change({{QStringLiteral("Metadata"), metadata}});
        },
        [](PlayersFixture& f) {
            ASSERT_EQ(f.posts.size(), 2u) << "one for the first track, one for the whole burst";
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Two"));
            const auto artworks = f.proxy("com.apple.iTunes").currentTrack().artworks();
            ASSERT_EQ(artworks.size(), 1u) << "the notification waited for the artwork";
            // Compares the length with that of the same 8 by 8 image encoded again, so the artwork
            // must arrive with the size of the encoded file and not as decoded pixels.
            EXPECT_EQ(artworks[0].rawData()->size(), static_cast<size_t>(pngBytes(8, 8).size()));
        }},
    {"FirefoxInstanceSuffix", QStringLiteral("org.mpris.MediaPlayer2.firefox.instance_1_23"), trackWith("", {}), {},
        [](PlayersFixture& f) {
            EXPECT_EQ(f.postsNamed(kITunesName).size(), 1u);
            // Asserted, not just expected, because the next statement takes element 0.
            ASSERT_EQ(f.workspace->runningApplications().size(), 1u);
            EXPECT_EQ(
                f.workspace->runningApplications()[0].bundleIdentifier, std::optional<std::string>("com.apple.iTunes"));
        }},
    {"ChromiumInstanceSuffix", QStringLiteral("org.mpris.MediaPlayer2.chromium.instance1234"), trackWith("", {}), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.postsNamed(kITunesName).size(), 1u); }},
    {"SpotifyInstanceSuffix", QStringLiteral("org.mpris.MediaPlayer2.spotify.instance42"), trackWith("", {}), {},
        [](PlayersFixture& f) {
            // The bus name ends in ".instance42", so comparing the whole name with Spotify's would
            // miss it and post under the other notification instead.
            EXPECT_EQ(f.postsNamed(kSpotifyName).size(), 1u);
            EXPECT_EQ(f.workspace->runningApplications()[0].bundleIdentifier,
                std::optional<std::string>("com.spotify.client"));
        }},
    {"PlayerThatNeverAnswers", kVlc, trackWith("", {}), {},
        [](PlayersFixture& f) {
            // IsHandled has made this player hold its calls, so its track and its "Playing" stay
            // unknown although initial contains them.
            EXPECT_TRUE(f.posts.empty());
            EXPECT_EQ(f.workspace->runningApplications().size(), 1u) << "it is on the bus all the same";
            // Stopped is the state reported while the player's own status has never been learned.
            EXPECT_EQ(f.proxy("com.apple.iTunes").playerState(), kPlayerStateStopped);
            EXPECT_FALSE(f.proxy("com.apple.iTunes").currentTrack());
        },
        Quirk::Calls::held},
    {"RadioUnderVlcNowPlaying", kVlc, trackWith("vlc:nowplaying", QStringLiteral("Band - Hit")), {},
        [](PlayersFixture& f) {
            // The VLC-specific key feeds the stream title and leaves Name to xesam:title, so the
            // song and the station appear side by side.
            EXPECT_EQ(f.lastUserInfo().at("Stream Title"), text("Band - Hit"));
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Song")); // the station, as VLC names it
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentStreamTitle(), std::optional<std::string>("Band - Hit"));
        }},
    {"RadioUnderRhythmboxStreamTitle", QStringLiteral("org.mpris.MediaPlayer2.rhythmbox"),
        trackWith("rhythmbox:streamTitle", QStringLiteral("Band - Hit")), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Stream Title"), text("Band - Hit")); }},
    // mpv names no station: the second line stays empty rather than showing the server's host.
    {"RadioAsArtistDashTitleInTitle", QStringLiteral("org.mpris.MediaPlayer2.mpv"),
        withMetadata({{QStringLiteral("xesam:title"), QStringLiteral("Band - Hit")},
            {QStringLiteral("xesam:url"), QStringLiteral("http://127.0.0.1:8000/live")}}),
        {},
        [](PlayersFixture& f) {
            // The title moves to the stream title because the track's URL is an http one.
            // LocalFileWithDashInTitleIsNoStream sends the same title with a file URL and expects
            // it under Name.
            EXPECT_EQ(f.lastUserInfo().at("Stream Title"), text("Band - Hit"));
            EXPECT_EQ(f.lastUserInfo().at("Name"), text(""));
        }},
    {"RadioStationNamedAsTheAlbum", QStringLiteral("org.mpris.MediaPlayer2.strawberry"),
        withMetadata({{QStringLiteral("xesam:title"), QStringLiteral("Band - Hit")},
            {QStringLiteral("xesam:album"), QStringLiteral("Radio Sonar FM")},
            {QStringLiteral("xesam:url"), QStringLiteral("http://127.0.0.1:8000/live")}}),
        {},
        [](PlayersFixture& f) {
            EXPECT_EQ(f.lastUserInfo().at("Stream Title"), text("Band - Hit"));
            // With the title taken as the stream title, the album supplies the station's name; the
            // mpv row has no album and so ends with an empty Name.
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Radio Sonar FM"));
        }},
    {"LocalFileWithDashInTitleIsNoStream", QStringLiteral("org.mpris.MediaPlayer2.mpv"),
        withMetadata({{QStringLiteral("xesam:title"), QStringLiteral("Band - Hit")},
            {QStringLiteral("xesam:url"), QStringLiteral("file:///music/hit.flac")}}),
        {},
        [](PlayersFixture& f) {
            // The dash in "Band - Hit" is not enough to make a stream: with a file URL the title
            // stays whole under Name.
            EXPECT_FALSE(f.lastUserInfo().count("Stream Title"));
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Band - Hit"));
        }},
    {"SeekedMissing", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            f.advanceClock(5);
            // The property must change before the pause is signalled, since the pause is what
            // makes the watcher look at the position again.
            p.properties[QStringLiteral("Position")] = int64(90'000'000); // sought without saying so
            p.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
        },
        [](PlayersFixture& f) {
            // The count alone would stand at 5, so 90 shows that the position was read when the
            // status changed.
            EXPECT_EQ(f.proxy("com.apple.iTunes").integerPlayerPosition(), 90);
            EXPECT_EQ(f.proxy("com.apple.iTunes").playerState(), kPlayerStatePaused);
        }},
    {"SeekedLateAfterTrackChange", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            // The old track's count stands at 100 here, so a position carried over to the new
            // track could not be mistaken for the expected 30.
            f.advanceClock(100);
            p.change({{QStringLiteral("Metadata"),
                trackWith("mpris:trackid", path("/t/2")).value(QStringLiteral("Metadata"))}});
            // Property and signal name the same 30 s, so a read that happens around the Seeked
            // gives the same answer as the signal itself.
            p.properties[QStringLiteral("Position")] = int64(30'000'000);
            p.seeked(int64(30'000'000));
        },
        [](PlayersFixture& f) { EXPECT_EQ(f.proxy("com.apple.iTunes").integerPlayerPosition(), 30); }},
    {"SeekedNegativeIsSkipped", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            // The count is at 5 when the bad Seeked arrives. The expected 5.0 shows that it is
            // dropped, not clamped to 0.
            f.advanceClock(5);
            p.seeked(int64(-5'000'000));
        },
        [](PlayersFixture& f) { EXPECT_DOUBLE_EQ(f.proxy("com.apple.iTunes").realPlayerPosition(), 5.0); }},
    {"SeekedOfWrongTypeIsSkipped", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            // As with the negative one, a Seeked that carries text must leave the running count of
            // 5 alone.
            f.advanceClock(5);
            p.seeked(QStringLiteral("soon"));
        },
        [](PlayersFixture& f) { EXPECT_DOUBLE_EQ(f.proxy("com.apple.iTunes").realPlayerPosition(), 5.0); }},
    {"PlaybackStatusOutsideTheThreeCountsAsStopped", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture&) {
            // MPRIS knows Playing, Paused and Stopped; another word ends the playing state the row
            // began with.
            p.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Buffering")}});
        },
        [](PlayersFixture& f) {
            EXPECT_EQ(f.lastUserInfo().at("Player State"), text("Stopped"));
            EXPECT_EQ(f.proxy("com.apple.iTunes").playerState(), kPlayerStateStopped);
        }},
    // Hostile players: every text is cut where it enters, at a character boundary, and numbers stay in range.
    {"TitleOf16MegabytesIsCut", kVlc, trackWith("xesam:title", QString(16 * 1024 * 1024, QLatin1Char('t'))), {},
        [](PlayersFixture& f) {
            // Of 16'777'216 letters the first 1024 remain, the same in the notification and,
            // below, in the proxy.
            EXPECT_EQ(f.lastUserInfo().at("Name"), platform::Value(std::string(kLongestText, 't')));
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentTrack().name()->size(), kLongestText);
        }},
    {"CutNeverSplitsACharacter", kVlc,
        trackWith(
            "xesam:album", QString(kLongestText - 1, QLatin1Char('a')) + QString::fromUtf8("\U0001F600").repeated(9)),
        {},
        [](PlayersFixture& f) {
            // The emoji takes two UTF-16 units, here the 1024th and 1025th. Cutting at exactly
            // 1024 would keep half of it, so the result is one unit shorter than the limit.
            EXPECT_EQ(f.lastUserInfo().at("Album"), platform::Value(std::string(kLongestText - 1, 'a')))
                << "the emoji's first half alone would be no character";
        }},
    // Stacked on one letter, even the marks that fit in the length cap stall the display's text layout.
    {"CombiningMarkFloodIsCut", kVlc,
        trackWith("vlc:nowplaying", QStringLiteral("e") + QString(200'000, QChar(0x0301))), {},
        [](PlayersFixture& f) {
            const auto stream = f.proxy("com.apple.iTunes").currentStreamTitle();
            // Must hold before the optional is dereferenced on the next line.
            ASSERT_TRUE(stream);
            // The letter keeps its first 30 marks. The length limit alone would have left 1023 of
            // them.
            EXPECT_EQ(QString::fromStdString(*stream), QStringLiteral("e") + QString(30, QChar(0x0301)));
        }},
    {"MarkFloodsOutsideTheBasicPlaneAreCutWholeOnEveryLetter", kVlc,
        trackWith("xesam:album", (QStringLiteral("x") + QString::fromUcs4(U"\U0001D165").repeated(40)).repeated(3)), {},
        [](PlayersFixture& f) {
            // The limit counts code points and starts again at each letter. This mark takes two
            // UTF-16 units, so counting units would keep 15 instead of 30. The input is 3 x (1 +
            // 40 x 2) = 243 units long, so the length limit plays no part.
            const QString kept = QStringLiteral("x") + QString::fromUcs4(U"\U0001D165").repeated(30);
            EXPECT_EQ(f.lastUserInfo().at("Album"), platform::Value(kept.repeated(3).toStdString()));
        }},
    {"MarksThatScriptsUseAreKept", kVlc,
        trackWith("xesam:title",
            QStringLiteral("Ti\u00ea\u0301ng Vie\u0323\u0302t, \u0928\u092e\u0938\u094d\u0924\u0947, a")
                + QString(30, QChar(0x0308))),
        {},
        [](PlayersFixture& f) {
            // Vietnamese and Devanagari stack a few marks on a letter and must pass unchanged. The
            // last letter carries exactly 30 marks, which is still within the limit.
            EXPECT_EQ(f.lastUserInfo().at("Name"),
                platform::Value((QStringLiteral("Ti\u00ea\u0301ng Vie\u0323\u0302t, "
                                                "\u0928\u092e\u0938\u094d\u0924\u0947, a")
                    + QString(30, QChar(0x0308)))
                                    .toStdString()));
        }},
    // Each emoji is a cluster to shape and draw in colour: a text keeps 32 of them, a cluster 32 code points.
    {"RegionalIndicatorFloodKeepsTheFirstFlags", kVlc,
        trackWith("xesam:title", QString::fromUcs4(U"\U0001F1E6").repeated(4096)), {},
        [](PlayersFixture& f) {
            // Two regional indicators make one flag, so the 64 kept here are 32 flags. The length
            // limit alone would have left 512 indicators, or 256 flags.
            EXPECT_EQ(f.lastUserInfo().at("Name"),
                platform::Value(QString::fromUcs4(U"\U0001F1E6").repeated(64).toStdString()));
        }},
    // (Within the length cap: 661 code points, 996 UTF-16 units.)
    {"OneJoinedClusterOfHundredsIsCut", kVlc,
        trackWith("xesam:title",
            QStringLiteral("A ") + QString::fromUcs4(U"\U0001F468")
                + QString::fromUcs4(U"\u200D\U0001F468").repeated(330) + QStringLiteral(" B")),
        {},
        [](PlayersFixture& f) {
            // 32 code points: the man, then 15 joined men and a joiner that goes with the cut.
            EXPECT_EQ(f.lastUserInfo().at("Name"),
                platform::Value((QStringLiteral("A ") + QString::fromUcs4(U"\U0001F468")
                    + QString::fromUcs4(U"\u200D\U0001F468").repeated(15) + QStringLiteral(" B"))
                                    .toStdString()));
        }},
    {"OrdinaryEmojiFlagsAndFamiliesKeepShowing", kVlc,
        trackWith("xesam:title",
            QString::fromUcs4(U"Sun \u2600\uFE0F, flag \U0001F1E9\U0001F1EA, England "
                              U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F, family "
                              U"\U0001F468\U0001F3FB\u200D\U0001F469\U0001F3FB\u200D\U0001F467\U0001F3FB\u200D"
                              U"\U0001F466\U0001F3FB")
                .repeated(8)),
        {},
        [](PlayersFixture& f) {
            // One repetition holds four emoji: sun, German flag, England's flag and family. Eight
            // repetitions make 32, exactly the number a text may keep. The longest cluster, the
            // family, has 11 code points and the whole text 552 UTF-16 units, so nothing is cut.
            // An emoji added to the sample would push it over the limit.
            EXPECT_EQ(f.lastUserInfo().at("Name"),
                platform::Value(QString::fromUcs4(U"Sun \u2600\uFE0F, flag \U0001F1E9\U0001F1EA, England "
                                                  U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067"
                                                  U"\U000E007F, family \U0001F468\U0001F3FB\u200D\U0001F469\U0001F3FB"
                                                  U"\u200D\U0001F467\U0001F3FB\u200D\U0001F466\U0001F3FB")
                                    .repeated(8)
                                    .toStdString()));
        }},
    {"FamilyFloodKeepsTheFirstThirtyTwo", kVlc,
        trackWith("xesam:artist",
            QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466").repeated(1000)),
        {},
        [](PlayersFixture& f) {
            // A family is one cluster of 7 code points and 11 UTF-16 units. By length 93 of them
            // would fit (93 x 11 = 1023), so it is the limit of 32 emoji that cuts here.
            EXPECT_EQ(f.lastUserInfo().at("Artist"),
                platform::Value(QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")
                                    .repeated(32)
                                    .toStdString()));
        }},
    {"TenThousandArtistsAreBounded", kVlc,
        trackWith("xesam:artist",
            [] {
                // Built by a lambda called on the spot, because a row's initializer has no room
                // for a loop.
                QStringList artists;
                for (int i = 0; i < 10'000; ++i)
                    artists << QStringLiteral("Artist %1").arg(i);
                return artists;
            }()),
        {},
        [](PlayersFixture& f) {
            const std::string artist = *f.proxy("com.apple.iTunes").currentTrack().artist();
            EXPECT_LE(artist.size(), kLongestText);
            EXPECT_TRUE(artist.starts_with("Artist 0, Artist 1, "));
            // 31 separators mean 32 names. "Artist 0" to "Artist 31" joined take 340 characters,
            // well under the length limit, so the number of artists is bounded by itself.
            EXPECT_EQ(QString::fromStdString(artist).count(QStringLiteral(", ")), 31) << "32 artists kept";
        }},
    {"OneHugeArtistInAListIsCut", kVlc,
        trackWith("xesam:artist", QStringList {QStringLiteral("A"), QString(100'000, QLatin1Char('b'))}), {},
        [](PlayersFixture& f) {
            // The limit covers the joined text and not one artist: "A, " takes 3 of the 1024
            // characters, which leaves 1021 for the second name.
            EXPECT_EQ(f.lastUserInfo().at("Artist"), platform::Value("A, " + std::string(kLongestText - 3, 'b')));
        }},
    {"LengthBeyondAHundredHoursIsUnknown", kVlc,
        trackWith("mpris:length", int64(std::numeric_limits<qlonglong>::max())), {},
        [](PlayersFixture& f) {
            // A length out of range is dropped, not clamped to the limit. The next row sends
            // 360'000'000'000 microseconds, exactly 100 hours, and expects 360'000'000
            // milliseconds, so the limit itself is still allowed.
            EXPECT_FALSE(f.lastUserInfo().count("Total Time"));
            EXPECT_EQ(f.proxy("com.apple.iTunes").currentTrack().integerDuration(), 0);
        }},
    {"LengthOfAHundredHoursIsKept", kVlc, trackWith("mpris:length", int64(360'000'000'000)), {},
        [](PlayersFixture& f) { EXPECT_EQ(f.lastUserInfo().at("Total Time"), integer(360'000'000)); }},
    {"LengthNotFiniteIsUnknown", kVlc, trackWith("mpris:length", std::numeric_limits<double>::infinity()), {},
        [](PlayersFixture& f) { EXPECT_FALSE(f.lastUserInfo().count("Total Time")); }},
    {"PositionBeyondAHundredHoursIsSkipped", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            f.advanceClock(5);
            // This position does not stop at the largest allowed value: the Seeked is ignored and
            // the count goes on to 5.0.
            p.seeked(int64(std::numeric_limits<qlonglong>::max()));
        },
        [](PlayersFixture& f) { EXPECT_DOUBLE_EQ(f.proxy("com.apple.iTunes").realPlayerPosition(), 5.0); }},
    {"RateNotFiniteIsSkipped", kVlc, trackWith("", {}),
        [](FakeMprisPlayer& p, PlayersFixture& f) {
            // A comparison with NaN is false, so a test for "too small or too large" would let it
            // through. Skipping it leaves the rate at 1.0, and five seconds then count as 5.0.
            p.change({{QStringLiteral("Rate"), std::numeric_limits<double>::quiet_NaN()}});
            f.advanceClock(5);
        },
        [](PlayersFixture& f) { EXPECT_DOUBLE_EQ(f.proxy("com.apple.iTunes").realPlayerPosition(), 5.0); }},
    {"PlayerctldMirroringAnotherPlayerIsIgnored", QStringLiteral("org.mpris.MediaPlayer2.playerctld"),
        trackWith("", {}), {},
        [](PlayersFixture& f) {
            // playerctld passes on another player's state under a bus name of its own, so
            // following it would show one player twice. It must leave no trace: no post, no
            // running application and no version.
            EXPECT_TRUE(f.posts.empty());
            EXPECT_TRUE(f.workspace->runningApplications().empty());
            EXPECT_FALSE(f.proxy("com.apple.iTunes").version());
        }},
};

// Lets gtest show the row's name in place of the bytes of a struct full of strings and functions.
void PrintTo(const Quirk& quirk, std::ostream* out)
{
    *out << quirk.name;
}

// PlayersFixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in Test a second time.
class QuirksTest : public PlayersFixture, public ::testing::WithParamInterface<Quirk> { };

TEST_P(QuirksTest, IsHandled)
{
    const Quirk& quirk = GetParam();
    // The player is on the bus with its initial properties before the watcher starts, so a row
    // begins with the watcher finding a player that is already there.
    FakeMprisPlayer& player = addPlayer(quirk.busName, quirk.initial);
    // Both settings come before startWatcher, so the watcher's first calls already go unanswered
    // and are given up after 300 ms.
    if (quirk.calls == Quirk::Calls::held) {
        options.callTimeoutMs = 300;
        player.hang = true;
    }
    startWatcher();
    // A row without later signals goes straight from the start to its check. With signals, settle
    // has to come before the check, since they cross the bus and may not have arrived yet.
    if (quirk.then) {
        quirk.then(player, *this);
        settle();
    }
    quirk.check(*this);
}

// The lambda turns a row's name into the test's suffix, so a single quirk can be chosen with a
// gtest filter and a failure names it instead of a row number.
INSTANTIATE_TEST_SUITE_P(
    RealPlayers, QuirksTest, ::testing::ValuesIn(kQuirks), [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace players_test
