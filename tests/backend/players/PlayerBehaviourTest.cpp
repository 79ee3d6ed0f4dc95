// What real players do that the display got wrong, one row each: what the player does, and what the
// composition then receives through the real backend and the system's bridge.
#include "PlayersFixture.h"

#include "platform/Log.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"

#include <QDBusObjectPath>
#include <QTest>

#include <functional>
#include <initializer_list>

namespace players_test {
namespace {

using fakes::expect::absent;
using fakes::expect::flag;
using fakes::expect::integer;
using fakes::expect::text;

// Plays each table row against the real watcher and bridge and reads the result from a fake
// composition view. A row gives the player's bus name and first properties, an optional script of
// what it does next, and the four inputs expected at the end. Time for position checks comes from
// an injected clock that the scripts advance, and re-reads are asked for directly, so most stall
// and movement cases need no real waiting. Scripts settle between steps wherever the display must
// have seen one before the next.
const QString kVlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");
const QString kMpv = QStringLiteral("org.mpris.MediaPlayer2.mpv");
const QString kAudacious = QStringLiteral("org.mpris.MediaPlayer2.audacious");
const QString kChromium = QStringLiteral("org.mpris.MediaPlayer2.chromium.instance4711");

// MPRIS defines the track id as a D-Bus object path, so a plain string would go over the bus with
// the wrong type.
QVariant path(const char* value)
{
    return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(value)));
}
// A qlonglong travels as D-Bus type "x", the signed 64-bit integer that MPRIS uses for positions
// and lengths.
QVariant int64(qlonglong value)
{
    return QVariant::fromValue(value);
}
// Converts to microseconds, the unit on the bus: 6.1 becomes 6'100'000. The cast drops any
// fraction of a microsecond.
QVariant seconds(double value)
{
    return int64(static_cast<qlonglong>(value * 1'000'000));
}

QVariantMap player(QVariantMap metadata, const char* status = "Playing", QVariant position = int64(0))
{
    return {{QStringLiteral("PlaybackStatus"), QString::fromLatin1(status)}, {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Position"), position}, {QStringLiteral("Metadata"), metadata}};
}
// The default of 215 s is where the many integer(215) expectations come from. A length of 0 is
// still sent as a key with the value 0; it is not left out.
QVariantMap track(const char* id, const char* title, double length = 215)
{
    return {{QStringLiteral("mpris:trackid"), path(id)}, {QStringLiteral("xesam:title"), QString::fromUtf8(title)},
        {QStringLiteral("xesam:artist"), QStringList {QStringLiteral("Artist")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Album")}, {QStringLiteral("mpris:length"), seconds(length)}};
}
// The map is taken by value, so the caller's copy stays as it was. An invalid QVariant, written {}
// in the rows, removes the key instead of setting it.
QVariantMap with(QVariantMap map, const char* key, QVariant value)
{
    if (value.isValid())
        map[QString::fromLatin1(key)] = value;
    else
        map.remove(QString::fromLatin1(key));
    return map;
}
// mpv --idle with nothing loaded.
QVariantMap mpvIdle()
{
    return player({{QStringLiteral("mpris:trackid"), path("/noplaylist")}}, "Stopped");
}
// Reads what the fake player holds at this moment, so a row can alter one entry and keep all the
// others, including those from earlier changes.
QVariantMap metadataOf(const FakeMprisPlayer& p)
{
    return p.properties.value(QStringLiteral("Metadata")).toMap();
}

// Needed because the two types refer to each other: a row's functions take a Behaviours, and
// Behaviours is parameterised by the row type.
class Behaviours;

// Rows are filled in by position, so the order of the members matters. Functions left off at the
// end are empty, and the test body checks each one before calling it.
struct Behaviour {
    const char* name;
    QString busName;
    // An empty map stands for a plain playing track with a 48-pixel cover, which the test body
    // builds.
    QVariantMap initial;
    // What the player does once it is shown; may be empty.
    std::function<void(Behaviours&, FakeMprisPlayer&)> then;
    // What the composition holds at the end (described as fakes::expect writes them).
    std::string song, artist, duration, state;
    // Runs after the last settle and the four comparisons, while the bridge is still connected.
    std::function<void(Behaviours&)> alsoCheck;
    // Applied before the watcher is created, since the options are handed to its constructor.
    std::function<void(platform::mpris::BackendOptions&)> configure;
};

// GoogleTest finds this through the argument's namespace and prints the row's name in failures;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const Behaviour& row, std::ostream* out)
{
    *out << row.name;
}

class Behaviours : public BridgeFixture, public ::testing::WithParamInterface<Behaviour> {
public:
    // Starts the backend and the bridge with the players added so far.
    void start()
    {
        watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
        scripting = watcher->playerScripting();
        workspace = watcher->workspace();
        // The backends must be installed, and the view set, before notifications are turned on, so
        // that the bridge works with this watcher and the first values have somewhere to go.
        install({scripting, workspace});
        notif->setQc(view);
        notif->turnOnNotifications();
        settle();
    }
    // The player changes without a signal; the backend's slow re-read finds it.
    void silently(FakeMprisPlayer& p, const QVariantMap& changed)
    {
        // Writing to the properties directly sends nothing on the bus, whereas change() announces
        // what it sets. Only the refresh below makes the backend notice.
        for (auto entry = changed.cbegin(); entry != changed.cend(); ++entry)
            p.properties[entry.key()] = entry.value();
        refresh();
    }
    void refresh()
    {
        watcher->refreshShownPlayer();
        settle();
    }
    // The player's position at these seconds, one slow re-read every 3 s of the injected clock.
    void positionsEvery3s(FakeMprisPlayer& p, std::initializer_list<double> at)
    {
        // The clock moves first, so each reading is compared with 3 s gone by: from 3 to 6 is
        // normal speed, from 12 to 24 is four times that.
        for (double position : at) {
            advanceClock(3);
            silently(p, {{QStringLiteral("Position"), seconds(position)}});
        }
    }
    // mpv --idle with mpv-mpris 0.7.1, given a file after start-up: the track comes, the status stays Stopped.
    void loadFileIntoIdleMpv(FakeMprisPlayer& p, const char* id = "/0", const char* title = "tone one.wav")
    {
        // The new metadata replaces the old map as a whole and has no artist, which is why these
        // rows expect an absent artist and a duration of 20. The playback status is left out on
        // purpose.
        p.change({{QStringLiteral("Metadata"),
            QVariantMap {{QStringLiteral("mpris:trackid"), path(id)},
                {QStringLiteral("xesam:title"), QString::fromLatin1(title)},
                {QStringLiteral("mpris:length"), seconds(20)}}}});
        settle();
    }
    std::string last(const std::string& key) const
    {
        // "never set" is kept apart from an absent value: the first means the bridge did not touch
        // the input, the second that it cleared it.
        const auto value = view->lastValueFor(key);
        return value ? fakes::describeInputValue(*value) : std::string("never set");
    }

    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::shared_ptr<Notif> notif = std::make_shared<Notif>();
};

// After the script come song, artist, duration and state, in that order. The table is built during
// static initialisation, so the constants it uses have to stay above it in this file to be ready
// in time.
const Behaviour kBehaviours[] = {
    // Audacious and Rhythmbox, stopped or at the end of the playlist: a trackid alone, and Stopped.
    {"StoppedWithOnlyATrackIdShowsTheIdleScene", kAudacious, player(track("/t/1", "One")),
        [](Behaviours&, FakeMprisPlayer& p) {
            // Both properties go out in a single change, so the player is not seen as stopped with
            // its old title in between.
            p.change({{QStringLiteral("Metadata"), QVariantMap {{QStringLiteral("mpris:trackid"), path("/t/1")}}},
                {QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
        },
        absent, absent, absent, absent,
        [](Behaviours& b) {
            EXPECT_EQ(b.last("Artwork"), absent);
            // One post for the track and one for the stop; nothing extra for the emptied metadata.
            EXPECT_EQ(b.posts.size(), 2u);
        }},
    // mpv --idle: "/noplaylist" until a file is loaded, and again once it is stopped.
    {"MpvIdleThenAFileThenStop", kMpv, player({{QStringLiteral("mpris:trackid"), path("/noplaylist")}}, "Stopped"),
        [](Behaviours& b, FakeMprisPlayer& p) {
            EXPECT_TRUE(b.view->inputs.empty()) << "nothing loaded: nothing to show";
            p.change(player({{QStringLiteral("mpris:trackid"), path("/0")},
                {QStringLiteral("xesam:title"), QStringLiteral("tone one.wav")},
                {QStringLiteral("xesam:url"), QStringLiteral("file:///tmp/tone%20one.wav")},
                {QStringLiteral("mpris:length"), seconds(20)}}));
            // Without this the file and the stop after it could be merged into one update, and the
            // track would not be shown at all.
            b.settle();
            EXPECT_EQ(b.last("Song"), text("tone one.wav"));
            p.change(player({{QStringLiteral("mpris:trackid"), path("/noplaylist")}}, "Stopped"));
        },
        absent, absent, absent, absent},
    {"NoTitleShowsTheFileNameDecodedWithoutExtension", kAudacious,
        player(with(track("/t/1", ""), "xesam:url", QStringLiteral("file:///music/Blue%20in%20Green.flac"))), {},
        text("Blue in Green"), text("Artist"), integer(215), flag(true)},
    {"TitleOfTheWrongTypeShowsTheFileName", kChromium,
        player(with(with(track("/t/1", ""), "xesam:title", 42), "xesam:url",
            QStringLiteral("https://example.org/media/Tender%20%281999%29.mp3?x=1"))),
        {}, text("Tender (1999)"), text("Artist"), integer(215), flag(true)},
    {"NoTitleAndNoAddressShowsAnEmptyTitle", kVlc, player(with(track("/t/1", ""), "xesam:title", {})), {}, text(""),
        text("Artist"), integer(215), flag(true)},
    {"ShownPlayerQuitsAndNoOtherHasATrack", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer& p) { b.removePlayer(p); }, absent, absent, absent, absent},
    {"ShownPlayerQuitsAndAPausedOneHasATrack", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The newcomer has to be known to the watcher before the shown player quits, so that
            // there is a track to hand the display to.
            b.addPlayer(kMpv, player(track("/m/1", "Other"), "Paused"));
            b.settle();
            EXPECT_EQ(b.last("Song"), text("One")) << "a paused newcomer does not take the display";
            b.removePlayer(p);
        },
        text("Other"), text("Artist"), integer(215), flag(false)},
    // VLC sends no PropertiesChanged when an ICY stream's title changes.
    {"StreamTitleChangesWithoutASignal", kVlc,
        player(with(track("/t/1", "Radio One", 0), "vlc:nowplaying", QStringLiteral("Band - First"))),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The stream's current title is shown as the song, and the station name from
            // xesam:title moves to the album, which the extra check confirms.
            b.silently(p,
                {{QStringLiteral("Metadata"), with(metadataOf(p), "vlc:nowplaying", QStringLiteral("Band - Second"))}});
        },
        text("Band - Second"), text("Artist"), integer(0), flag(true),
        [](Behaviours& b) { EXPECT_EQ(b.last("Album"), text("Radio One")); }},
    // Nor when it corrects a track's length (0:40 was shown for a 35 s file).
    {"LengthCorrectedWithoutASignal", kVlc, player(track("/t/1", "One", 40)),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.silently(p, {{QStringLiteral("Metadata"), with(metadataOf(p), "mpris:length", seconds(35))}});
        },
        text("One"), text("Artist"), integer(35), flag(true)},
    {"ReReadingAnUnchangedPlayerPostsNothing", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer&) {
            // The single post expected is the one from the start; two re-reads that find nothing
            // new must not add to it.
            b.refresh();
            b.refresh();
        },
        text("One"), text("Artist"), integer(215), flag(true), [](Behaviours& b) { EXPECT_EQ(b.posts.size(), 1u); }},
    // mpv reports what it has buffered of an http stream as the length.
    {"HttpTrackWithAGrowingLengthIsAStream", kMpv,
        player({{QStringLiteral("mpris:trackid"), path("/0")}, {QStringLiteral("xesam:title"), QStringLiteral("live")},
            {QStringLiteral("xesam:url"), QStringLiteral("http://radio.example.org:8000/live")},
            {QStringLiteral("mpris:length"), seconds(4)}}),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // Each length is settled by itself so that the backend sees separate steps of growth,
            // 4 to 5 to 6.5 to 8, and not just one jump.
            for (double length : {5.0, 6.5, 8.0}) {
                p.change({{QStringLiteral("Metadata"), with(metadataOf(p), "mpris:length", seconds(length))}});
                b.settle();
            }
        },
        text("live"), absent, integer(0), flag(true),
        [](Behaviours& b) {
            // The stream has to look endless on both routes: a duration of 0 through the scripting
            // proxy, and no "Total Time" key in the notification.
            EXPECT_EQ(b.proxy("com.apple.iTunes").currentTrack().integerDuration(), 0);
            EXPECT_FALSE(b.lastUserInfo().count("Total Time"));
        }},
    {"LocalFileWithAGrowingLengthIsNoStream", kMpv,
        player(with(track("/t/1", "One", 40), "xesam:url", QStringLiteral("file:///music/one.flac"))),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The same steady growth as for the stream above, but with a file address, so the
            // length is believed and the last value, 43, is shown.
            for (double length : {41.0, 42.0, 43.0}) {
                p.change({{QStringLiteral("Metadata"), with(metadataOf(p), "mpris:length", seconds(length))}});
                b.settle();
            }
        },
        text("One"), text("Artist"), integer(43), flag(true)},
    // Chromium while a page's audio loads: ~14 length updates a second, nothing else changing.
    {"LengthOnlyBurstIsPostedAFewTimesAndKeepsTheArtwork", kChromium, {},
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The track shown at the start has already been posted, so only posts after this point
            // belong to the burst.
            const std::size_t before = b.posts.size();
            for (int i = 1; i <= 14; ++i) {
                // Lengths run from 101 to 114, and the last one has to arrive: the row expects a
                // duration of 114. The rest of the metadata, cover included, stays the same.
                p.change({{QStringLiteral("Metadata"), with(metadataOf(p), "mpris:length", seconds(100 + i))}});
                QTest::qWait(70); // the player's own pace: the signals spread over a second
            }
            b.settle();
            EXPECT_LE(b.posts.size() - before, 5u) << "one post per length update would be 14";
            // Holding back posts must not go so far that the new length is not posted at all.
            EXPECT_GE(b.posts.size() - before, 1u);
        },
        text("Song"), text("Artist"), integer(114), flag(true),
        [](Behaviours& b) {
            // Looks at every artwork set during the row, not just the last, since an icon shown
            // for a moment would otherwise go unnoticed.
            for (const auto& artwork : b.view->valuesFor("Artwork")) {
                ASSERT_TRUE(std::holds_alternative<platform::Image>(artwork));
                EXPECT_EQ(std::get<platform::Image>(artwork).pixelsWide(), 48) << "the cover, never the icon";
            }
            EXPECT_LE(b.log->lines().size(), 6u) << "one log line per notification, not ~17 a second";
        }},
    // A known failure after player restarts: Playing, and a position that stopped moving.
    {"PlayingWithAPositionThatStoppedMovingIsShownPaused", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The position has to be seen moving first; the row on a position that never moved
            // shows that standing still is otherwise no stall.
            for (double at : {3.0, 6.0}) {
                b.advanceClock(3);
                b.silently(p, {{QStringLiteral("Position"), seconds(at)}});
            }
            // Three re-reads, 3 s apart, find the position still at 6.
            for (int i = 0; i < 3; ++i) {
                b.advanceClock(3);
                b.refresh();
            }
            EXPECT_EQ(b.last("State"), flag(false)) << "9 s at 0:06 while Playing";
            // Had the time been run on from the last reading, this would be 6 + 9 = 15.
            EXPECT_EQ(b.proxy("com.apple.iTunes").integerPlayerPosition(), 6) << "the clock stands with it";
            // Logged when the stall is recognised, not again at each re-read that confirms it.
            EXPECT_EQ(b.log->count("position stands at 6 s"), 1);
            b.advanceClock(3);
            // One reading that has moved, from 6 to 7, is enough to show the player as playing
            // again.
            b.silently(p, {{QStringLiteral("Position"), seconds(7)}});
        },
        text("One"), text("Artist"), integer(215), flag(true),
        [](Behaviours& b) { EXPECT_EQ(b.log->count("moves again"), 1); }},
    // Some players report 0 throughout: they were never seen moving, so they are not stalled.
    {"PositionThatNeverMovedIsNoStall", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer&) {
            // Five steps of 3 s make the 15 checked at the end: with the reported 0 unchanged, the
            // shown position keeps running from the clock.
            for (int i = 0; i < 5; ++i) {
                b.advanceClock(3);
                b.refresh();
            }
        },
        text("One"), text("Artist"), integer(215), flag(true),
        [](Behaviours& b) { EXPECT_EQ(b.proxy("com.apple.iTunes").integerPlayerPosition(), 15); }},
    // mpv --idle with mpv-mpris 0.7.1 says Stopped for a file loaded after start-up while it plays.
    {"SaysStoppedWhileItsPositionAdvancesIsShownPlaying", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.loadFileIntoIdleMpv(p);
            EXPECT_EQ(b.last("State"), flag(false));
            // From 0 to 3 s in 3 s is the first movement, and it could still be chance.
            b.positionsEvery3s(p, {3});
            EXPECT_EQ(b.last("State"), flag(false)) << "one reading that moved decides nothing";
            // The second movement in step with the clock settles it. It covers 3.1 s in 3 s, so a
            // small excess over the time gone by is tolerated.
            b.positionsEvery3s(p, {6.1});
            b.advanceClock(2);
            // The last reading of 6.1 plus 2 s on the clock is 8.1, shown as 8.
            EXPECT_EQ(b.proxy("com.apple.iTunes").integerPlayerPosition(), 8) << "the elapsed time runs";
            EXPECT_EQ(b.log->count("says Stopped but its position runs on (at 6 s)"), 1);
        },
        text("tone one.wav"), absent, integer(20), flag(true),
        [](Behaviours& b) { EXPECT_EQ(b.lastUserInfo().at("Player State"), platform::Value(std::string("Playing"))); }},
    // On through an mpv playlist, whose every track comes with the same Stopped.
    {"SaysStoppedWhileItPlaysOnIntoTheNextTrack", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.loadFileIntoIdleMpv(p);
            b.positionsEvery3s(p, {3, 6});
            EXPECT_EQ(b.last("State"), flag(true));
            // Set before the new metadata is announced, so that whoever reads the position for the
            // new track finds it near the start and not at the old track's 6 s.
            p.properties[QStringLiteral("Position")] = seconds(0.2);
            b.loadFileIntoIdleMpv(p, "/1", "tone two.wav");
            EXPECT_EQ(b.last("Song"), text("tone two.wav"));
            // The finding that this player's Stopped is not to be believed carries over to its
            // next track and need not be earned again.
            EXPECT_EQ(b.last("State"), flag(true)) << "not shown stopped for the first readings of each track";
            b.positionsEvery3s(p, {3.2});
        },
        text("tone two.wav"), absent, integer(20), flag(true)},
    {"SaysStoppedWhileMovingThenItsPositionStandsIsStoppedAgain", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.loadFileIntoIdleMpv(p);
            b.positionsEvery3s(p, {3, 6});
            EXPECT_EQ(b.last("State"), flag(true));
            // A single reading that stands still takes the player back to Stopped, because that is
            // what it says of itself; a player that says Playing is given longer.
            b.positionsEvery3s(p, {6});
            b.advanceClock(2);
            // Still 6 after another 2 s; a running clock would show 8.
            EXPECT_EQ(b.proxy("com.apple.iTunes").integerPlayerPosition(), 6) << "the clock stands with it";
            EXPECT_EQ(b.log->count("no longer runs on"), 1);
        },
        text("tone one.wav"), absent, integer(20), flag(false),
        [](Behaviours& b) { EXPECT_EQ(b.lastUserInfo().at("Player State"), platform::Value(std::string("Stopped"))); }},
    // Stopped players that keep their track (VLC), or report 0 throughout, are taken at their word.
    {"SaysStoppedAndItsPositionStandsStaysStopped", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // The position is already 4 before the track appears, so a position above zero is not
            // taken as a sign of movement by itself.
            p.properties[QStringLiteral("Position")] = seconds(4);
            b.loadFileIntoIdleMpv(p);
            b.positionsEvery3s(p, {4, 4, 4});
        },
        text("tone one.wav"), absent, integer(20), flag(false),
        [](Behaviours& b) { EXPECT_EQ(b.log->count("says Stopped but"), 0); }},
    {"SaysStoppedAndReportsZeroStaysStopped", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.loadFileIntoIdleMpv(p);
            // No reading ever differs from the one before, so the reported Stopped stands.
            b.positionsEvery3s(p, {0, 0, 0});
        },
        text("tone one.wav"), absent, integer(20), flag(false)},
    // Moving faster than the time that went by is no playing: a seek without its signal, a player's jumps.
    {"SaysStoppedAndItsPositionJumpsStaysStopped", kMpv, mpvIdle(),
        [](Behaviours& b, FakeMprisPlayer& p) {
            b.loadFileIntoIdleMpv(p);
            // Each reading is 12 s further on after only 3 s, far beyond the tolerance that lets
            // 3.1 s pass.
            b.positionsEvery3s(p, {12, 24, 36});
        },
        text("tone one.wav"), absent, integer(20), flag(false)},
    {"PausedWhileItsPositionAdvancesStaysPaused", kVlc, player(track("/t/1", "One"), "Paused"),
        [](Behaviours& b, FakeMprisPlayer& p) {
            // A player found paused at start-up does not take the display, so a change of track is
            // needed before there is anything to check.
            p.change({{QStringLiteral("Metadata"), track("/t/2", "Two")}});
            b.settle();
            // These readings advance in step with the clock, just as for the player that says
            // Stopped, yet Paused is not overruled.
            b.positionsEvery3s(p, {3, 6, 9});
        },
        text("Two"), text("Artist"), integer(215), flag(false),
        [](Behaviours& b) { EXPECT_EQ(b.lastUserInfo().at("Player State"), platform::Value(std::string("Paused"))); }},
    {"PausedForLongHandsBackToTheIdleSceneUntilItPlays", kVlc, player(track("/t/1", "One")),
        [](Behaviours& b, FakeMprisPlayer& p) {
            p.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
            // The idle delay is 200 ms of real time in this row, not the injected clock; the 10 s
            // are only an upper limit for slow machines.
            ASSERT_TRUE(QTest::qWaitFor([&] { return b.last("Song") == absent; }, 10000));
            EXPECT_EQ(b.log->count("idle scene"), 1);
            // A re-read that finds the same paused track must not count as activity and bring it
            // back.
            b.refresh();
            EXPECT_EQ(b.last("Song"), absent) << "nothing new: it stays idle";
            p.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        },
        text("One"), text("Artist"), integer(215), flag(true), {},
        [](platform::mpris::BackendOptions& o) { o.idleAfterMs = 200; }},
};

TEST_P(Behaviours, ReachTheComposition)
{
    const Behaviour& row = GetParam();
    if (row.configure)
        row.configure(options);
    QVariantMap initial = row.initial;
    // Also used by the row with the burst of lengths, whose checks rely on the cover being 48
    // pixels wide.
    if (initial.isEmpty()) // a plain playing track with a cover
        initial = player(with(
            track("/t/1", "Song"), "mpris:artUrl", fileUrlWith(pngBytes(48, 48), QStringLiteral("behaviour.png"))));
    FakeMprisPlayer& first = addPlayer(row.busName, initial);
    start();
    if (row.then)
        row.then(*this, first);
    // Many scripts end with a change and no wait of their own, so this is where their last step
    // reaches the view.
    settle();

    EXPECT_EQ(last("Song"), row.song);
    EXPECT_EQ(last("Artist"), row.artist);
    EXPECT_EQ(last("Duration"), row.duration);
    EXPECT_EQ(last("State"), row.state);
    // Goes through every input set during the row, so a placeholder text that was later
    // overwritten is caught as well.
    for (const auto& input : view->inputs)
        EXPECT_NE(input.value, platform::InputValue(std::string("(null)"))) << input.key;
    if (row.alsoCheck)
        row.alsoCheck(*this);
    notif->turnOffNotifications();
}

// Row names become part of the test names, so each must be unique and made up of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(RealPlayers, Behaviours, ::testing::ValuesIn(kBehaviours),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace players_test
