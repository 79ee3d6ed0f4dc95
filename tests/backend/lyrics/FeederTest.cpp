// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The lyrics feeder on the real player backend: fake MPRIS2 players on the private bus, an injected clock,
// the inputs as a recording composition view receives them.
#include "AudioFiles.h"
#include "FakeLyricsServer.h"
#include "FakeMprisPlayer.h"

#include "platform/lyrics/LyricsBackend.h"
#include "platform/lyrics/LyricsFeeder.h"
#include "platform/mpris/MprisNowPlaying.h"
#include "platform/mpris/MprisWatcher.h"
#include "tests/fakes/FakeCompositionView.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lyrics_test;
using platform::lyrics::LyricsFeeder;
using platform::lyrics::LyricsOptions;
using platform::mpris::MprisNowPlaying;
using testsupport::FakeMprisPlayer;

namespace {

constexpr const char* kLrc = "[00:01.00]One\n[00:02.00]\n[00:03.00]Three\n";

QVariantMap track(const QString& id, const QString& title, const QVariantMap& extra = {})
{
    QVariantMap properties = testsupport::playingTrack(id, title);
    QVariantMap metadata = properties.value(QStringLiteral("Metadata")).toMap();
    for (auto entry = extra.cbegin(); entry != extra.cend(); ++entry)
        metadata.insert(entry.key(), entry.value());
    properties.insert(QStringLiteral("Metadata"), metadata);
    return properties;
}

class Feeder : public ::testing::Test {
protected:
    Feeder()
    {
        options.coalesceMs = 10;
        options.artworkWaitMs = 0;
        options.positionCheckMs = 0;
        options.callTimeoutMs = 2000;
        options.clock = [this] { return now; };
        lyricsOptions.cacheDirectory = scratch.filePath(QStringLiteral("cache"));
        lyricsOptions.online.timeoutMs = 1000;
    }
    ~Feeder() override
    {
        feeder.reset();
        nowPlaying.reset();
        watcher.reset();
        players.clear();
    }

    FakeMprisPlayer& addPlayer(const QVariantMap& properties)
    {
        players.push_back(
            std::make_unique<FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.lyrics%1").arg(players.size())));
        players.back()->properties = properties;
        return *players.back();
    }

    void start()
    {
        watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), nullptr, options);
        nowPlaying = std::make_unique<MprisNowPlaying>(watcher.get());
        feeder = std::make_unique<LyricsFeeder>(*nowPlaying, lyricsOptions);
        feeder->attachView(view);
        settle();
    }

    // A round trip to every fake player (their signals have arrived), then until nothing is in flight.
    void settle()
    {
        for (const auto& player : players) {
            auto ping = QDBusMessage::createMethodCall(player->uniqueName(), QStringLiteral("/"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            QDBusPendingCallWatcher call(QDBusConnection::sessionBus().asyncCall(ping, 5000));
            bool delivered = false;
            QObject::connect(&call, &QDBusPendingCallWatcher::finished, [&] { delivered = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->settled() && feeder->settled(); }));
    }

    // The clock moves on; the feeder looks again as its timer would.
    void advance(double seconds)
    {
        now += static_cast<std::int64_t>(seconds * 1e9);
        feeder->refresh();
    }

    std::string shown(const char* key) const
    {
        const auto value = view->lastValueFor(key);
        return value ? fakes::describeInputValue(*value) : "never set";
    }
    std::vector<std::string> lyricInputs() const { return {shown("Lyric"), shown("NextLyric")}; }
    std::vector<std::string> lines(const std::string& current, const std::string& next) const
    {
        return {fakes::expect::text(current), fakes::expect::text(next)};
    }

    std::int64_t now = 1'000'000'000;
    platform::mpris::BackendOptions options;
    LyricsOptions lyricsOptions;
    QTemporaryDir scratch;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::vector<std::unique_ptr<FakeMprisPlayer>> players;
    std::unique_ptr<platform::mpris::MprisWatcher> watcher;
    std::unique_ptr<MprisNowPlaying> nowPlaying;
    std::unique_ptr<LyricsFeeder> feeder;
};

TEST_F(Feeder, PlayerTextFollowsThePlayersClockWithSeeksAndRate)
{
    FakeMprisPlayer& player = addPlayer(track("/t/1", "Song", {{"xesam:asText", QString::fromLatin1(kLrc)}}));
    start();
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("player"));
    EXPECT_EQ(shown("LyricsSynced"), fakes::expect::flag(true));
    EXPECT_EQ(shown("Lyrics"), fakes::expect::text("One\n\nThree"));
    EXPECT_EQ(lyricInputs(), lines("", "One")) << "before the first line";

    advance(0.999);
    EXPECT_EQ(lyricInputs(), lines("", "One"));
    advance(0.001);
    EXPECT_EQ(lyricInputs(), lines("One", "Three")) << "a pause is no line to read ahead";
    advance(1.2);
    EXPECT_EQ(lyricInputs(), lines("", "Three")) << "the pause between lines";

    // Seeked reaches the feeder through the backend, without a track change.
    player.seeked(QVariant::fromValue(qlonglong(3'500'000)));
    settle();
    EXPECT_EQ(lyricInputs(), lines("Three", ""));
    player.seeked(QVariant::fromValue(qlonglong(0)));
    settle();
    EXPECT_EQ(lyricInputs(), lines("", "One"));

    // At twice the speed one second of the clock is two of the track.
    player.change({{QStringLiteral("Rate"), 2.0}});
    settle();
    advance(1.0);
    EXPECT_EQ(lyricInputs(), lines("", "Three"));
}

// Karaoke: the sung part of the line grows word by word on the player's clock, in right-to-left scripts as in
// any (the prefix is the text's own order, the composition lays it out), and is absent for a line without
// word times.
TEST_F(Feeder, TheSungPartGrowsAtEachWordTimeAndIsAbsentWithoutThem)
{
    const char* lrc
        = "[00:01.00]<00:01.00>Hel<00:01.30>lo <00:01.50>world\n"
          "[00:03.00]No word times\n"
          "[00:04.00]<00:04.00>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d <00:04.40>\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\n";
    addPlayer(track("/t/1", "Song", {{"xesam:asText", QString::fromUtf8(lrc)}}));
    start();
    EXPECT_EQ(shown("LyricSung"), "absent") << "before the first line there is no line to sing";
    const struct {
        std::int64_t atMs; // of the track
        std::string sung;
    } steps[] = {
        {1000, fakes::expect::text("Hel")},
        {1299, fakes::expect::text("Hel")},
        {1300, fakes::expect::text("Hello")},
        {1500, fakes::expect::text("Hello world")},
        {3000, "absent"},
        {4000, fakes::expect::text("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")},
        {4400, fakes::expect::text("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d")},
    };
    std::int64_t positionMs = 0;
    for (const auto& step : steps) {
        now += (step.atMs - positionMs) * 1'000'000;
        positionMs = step.atMs;
        feeder->refresh();
        EXPECT_EQ(shown("LyricSung"), step.sung) << "at " << step.atMs << " ms";
    }
}

TEST_F(Feeder, PlainTextHasNoCurrentLine)
{
    addPlayer(track("/t/1", "Song", {{"xesam:asText", QStringLiteral("Words without\ntimes")}}));
    start();
    EXPECT_EQ(shown("LyricsSynced"), fakes::expect::flag(false));
    EXPECT_EQ(shown("Lyrics"), fakes::expect::text("Words without\ntimes"));
    EXPECT_EQ(lyricInputs(), (std::vector<std::string> {"absent", "absent"}));
}

TEST_F(Feeder, NoLyricsSetsNothingAndTheNextTrackWithoutClearsEverything)
{
    FakeMprisPlayer& player = addPlayer(track("/t/0", "Nothing to sing"));
    start();
    EXPECT_TRUE(view->inputs.empty()) << "a track without lyrics leaves the composition as it was";

    player.change(track("/t/1", "Song", {{"xesam:asText", QString::fromLatin1(kLrc)}}));
    settle();
    EXPECT_EQ(shown("LyricsSynced"), fakes::expect::flag(true));
    player.change(track("/t/2", "Instrumental"));
    settle();
    for (const char* key : {"Lyric", "NextLyric", "LyricsSynced", "Lyrics"})
        EXPECT_EQ(shown(key), "absent") << key;

    player.change(track("/t/1", "Song", {{"xesam:asText", QString::fromLatin1(kLrc)}}));
    settle();
    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
    settle();
    EXPECT_EQ(shown("Lyrics"), "absent") << "a stopped player shows no lyrics";
}

// The display makes its view before the composition is loaded into it: what is refused then must come again.
TEST_F(Feeder, InputsRefusedBeforeTheCompositionLoadedAreSetAgain)
{
    view->refusedInputKeys = {"Lyric", "NextLyric", "LyricsSynced", "Lyrics"};
    addPlayer(track("/t/1", "Song", {{"xesam:asText", QString::fromLatin1(kLrc)}}));
    start();
    const std::size_t refused = view->valuesFor("Lyrics").size();
    ASSERT_GE(refused, 1U);
    view->refusedInputKeys.clear();
    advance(0);
    EXPECT_EQ(view->valuesFor("Lyrics").size(), refused + 1);
    advance(0);
    EXPECT_EQ(view->valuesFor("Lyrics").size(), refused + 1) << "an accepted value is not set again";
}

TEST_F(Feeder, SourcesInOrderPlayerThenFileBesideThenTags)
{
    ASSERT_TRUE(writeFile(scratch.filePath("beside.flac"), emptyFlac()));
    ASSERT_TRUE(writeFile(scratch.filePath("beside.lrc"), "[00:00.50]From the file beside\n"));
    ASSERT_TRUE(writeFile(scratch.filePath("tagged.flac"), emptyFlac()));
    ASSERT_TRUE(tagFlac(scratch.filePath("tagged.flac"), "LYRICS", QStringLiteral("[00:00.50]From the tags")));
    const QString beside = QUrl::fromLocalFile(scratch.filePath("beside.flac")).toString();
    const QString tagged = QUrl::fromLocalFile(scratch.filePath("tagged.flac")).toString();

    FakeMprisPlayer& player
        = addPlayer(track("/t/1", "A", {{"xesam:url", beside}, {"xesam:asText", "[00:00.50]From the player"}}));
    start();
    advance(0.5);
    EXPECT_EQ(shown("Lyric"), fakes::expect::text("From the player"));

    player.change(track("/t/2", "B", {{"xesam:url", beside}}));
    settle();
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("file"));
    advance(0.5);
    EXPECT_EQ(shown("Lyric"), fakes::expect::text("From the file beside"));

    player.change(track("/t/3", "C", {{"xesam:url", tagged}}));
    settle();
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("tags"));
    advance(0.5);
    EXPECT_EQ(shown("Lyric"), fakes::expect::text("From the tags"));
}

// What a leader hands on to its followers: the lyrics shown for each track, wherever they came from, and
// "none" as soon as a new track has none yet.
TEST_F(Feeder, TellsTheLyricsShownForEachTrack)
{
    FakeLyricsServer server;
    server.answer = {200, FakeLyricsServer::syncedJson(QStringLiteral("[00:00.20]From the server"))};
    lyricsOptions.server = server.url();
    FakeMprisPlayer& player = addPlayer(track("/t/1", "Own", {{"xesam:asText", "[00:00.50]From the player"}}));
    start();
    std::vector<std::pair<std::string, std::string>> told; // title, the lyrics' first line or "none"
    feeder->setFoundListener(
        [&](const platform::track::NowPlayingTrack& shown, const platform::lyrics::Lyrics* lyrics) {
            told.emplace_back(shown.title.value_or(""),
                !lyrics                     ? "none"
                    : lyrics->lines.empty() ? lyrics->text
                                            : lyrics->lines.front().text);
        });
    player.change(track("/t/2", "Asked"));
    settle();
    player.change(track("/t/3", "Own again", {{"xesam:asText", "plain words"}}));
    settle();
    const std::vector<std::pair<std::string, std::string>> expected {
        {"Asked", "none"}, {"Asked", "From the server"}, {"Own again", "none"}, {"Own again", "plain words"}};
    EXPECT_EQ(told, expected);
}

TEST_F(Feeder, TheServerIsAskedOnceAndTheSecondPlayComesFromTheCache)
{
    FakeLyricsServer server;
    server.answer = {200, FakeLyricsServer::syncedJson(QStringLiteral("[00:00.20]From the server"))};
    lyricsOptions.server = server.url();
    FakeMprisPlayer& player = addPlayer(track("/t/1", "Hit"));
    start();
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("server"));
    advance(0.3);
    EXPECT_EQ(shown("Lyric"), fakes::expect::text("From the server"));
    ASSERT_EQ(server.requests.size(), 1);

    server.answer = {404, {}};
    player.change(track("/t/2", "Miss"));
    settle();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(shown("Lyrics"), "absent");

    // The display starts again: both tracks are answered from the disk, the server hears nothing.
    feeder.reset();
    feeder = std::make_unique<LyricsFeeder>(*nowPlaying, lyricsOptions);
    feeder->attachView(view);
    player.change(track("/t/1", "Hit"));
    settle();
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("cache"));
    player.change(track("/t/2", "Miss"));
    settle();
    EXPECT_EQ(server.requests.size(), 2);
}

// The settings as the program hands them over: with lyrics off nothing is started, so a server that is set
// is never asked and no input appears; with lyrics on the same server is asked (the test can tell).
TEST_F(Feeder, NothingIsSentWhileLyricsAreOff)
{
    FakeLyricsServer server;
    server.answer = {200, FakeLyricsServer::syncedJson(QStringLiteral("[00:00.20]From the server"))};
    qputenv("XDG_CACHE_HOME", scratch.path().toUtf8());
    FakeMprisPlayer& player = addPlayer(track("/t/1", "Hit"));
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), nullptr, options);
    QObject owner;
    const auto recordingView = [](std::shared_ptr<fakes::FakeCompositionView> made) {
        return [made](platform::Rect) -> std::shared_ptr<platform::CompositionView> { return made; };
    };

    auto offView = std::make_shared<fakes::FakeCompositionView>();
    const platform::lyrics::LyricsSettings off {false, server.url().toString()};
    EXPECT_EQ(platform::lyrics::startLyrics(
                  std::make_shared<MprisNowPlaying>(watcher.get()), off, &owner, recordingView(offView))({}),
        offView);
    player.change(track("/t/2", "Another"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->shownPlayer() != nullptr && watcher->settled(); }));
    QTest::qWait(300); // room for a question to go out, if one could
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(offView->inputs.empty());

    auto onView = std::make_shared<fakes::FakeCompositionView>();
    const platform::lyrics::LyricsSettings on {true, server.url().toString()};
    EXPECT_EQ(platform::lyrics::startLyrics(
                  std::make_shared<MprisNowPlaying>(watcher.get()), on, &owner, recordingView(onView))({}),
        onView);
    player.change(track("/t/3", "Third"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }));
    // The new track first clears the lyrics (absent), then the server's answer sets them: wait for the answer.
    const auto lyrics = [&] {
        const auto value = onView->lastValueFor("Lyrics");
        return value ? fakes::describeInputValue(*value) : std::string();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return lyrics() == fakes::expect::text("From the server"); })) << lyrics();
    qunsetenv("XDG_CACHE_HOME");
}

// mpv's first metadata of a file holds only its address; the tags follow a moment later under the same track
// id. The look-up is made again with them, so the server's lyrics come; lyrics found before the tags (the
// .lrc beside) are kept as they are, not looked up and shown again.
TEST_F(Feeder, TheTagsThatComeLaterUnderTheSameTrackIdAreLookedUpAgain)
{
    FakeLyricsServer server;
    server.answer = {200, FakeLyricsServer::syncedJson(QStringLiteral("[00:00.20]From the server"))};
    lyricsOptions.server = server.url();
    const QVariantMap tagged = track("/t/1", "Hit");
    QVariantMap untagged = tagged;
    untagged.insert(QStringLiteral("Metadata"),
        QVariantMap {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/1")))},
            {QStringLiteral("xesam:url"), QStringLiteral("file:///nowhere/hit.flac")}});
    FakeMprisPlayer& player = addPlayer(untagged);
    start();
    EXPECT_EQ(server.requests.size(), 0) << "asked without a title and an artist";
    EXPECT_EQ(shown("Lyrics"), "never set");

    player.change({{QStringLiteral("Metadata"), tagged.value(QStringLiteral("Metadata"))}});
    settle();
    ASSERT_EQ(server.requests.size(), 1) << "the tags were not looked up";
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("server"));
    EXPECT_EQ(shown("Lyrics"), fakes::expect::text("From the server"));

    // A .lrc found with the address alone stays when the tags arrive: no second look-up, no blink.
    const QString music = scratch.filePath(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(writeFile(music + QStringLiteral("/two.flac"), emptyFlac()));
    ASSERT_TRUE(writeFile(music + QStringLiteral("/two.lrc"), kLrc));
    const QString url = QUrl::fromLocalFile(music + QStringLiteral("/two.flac")).toString();
    player.change({{QStringLiteral("Metadata"),
        QVariantMap {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/2")))},
            {QStringLiteral("xesam:url"), url}}}});
    settle();
    ASSERT_EQ(feeder->lastSource(), QStringLiteral("file"));
    const auto setsBefore = view->valuesFor("Lyrics").size();
    QVariantMap two = track("/t/2", "Two", {{"xesam:url", url}}).value(QStringLiteral("Metadata")).toMap();
    player.change({{QStringLiteral("Metadata"), two}});
    settle();
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(view->valuesFor("Lyrics").size(), setsBefore) << "the lyrics were taken off and shown again";

    // A length that changes alone (Chromium, while a page's audio loads) asks nothing more, even for a track
    // the server had nothing for.
    server.answer = {404, {}};
    QVariantMap three = track("/t/3", "Three").value(QStringLiteral("Metadata")).toMap();
    player.change({{QStringLiteral("Metadata"), three}});
    settle();
    ASSERT_EQ(server.requests.size(), 2);
    for (const qlonglong length : {31'000'000LL, 47'000'000LL, 96'000'000LL}) {
        three.insert(QStringLiteral("mpris:length"), QVariant::fromValue(length));
        player.change({{QStringLiteral("Metadata"), three}});
        settle();
    }
    EXPECT_EQ(server.requests.size(), 2) << "a new length alone was looked up again";
}

TEST_F(Feeder, ATrackChangeDropsTheLookUpOfTheTrackBefore)
{
    FakeLyricsServer server;
    server.answer = {200, FakeLyricsServer::syncedJson(QStringLiteral("[00:00.00]Late words of the first track"))};
    server.answer.hold = true;
    lyricsOptions.server = server.url();
    FakeMprisPlayer& player = addPlayer(track("/t/1", "Slow"));
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), nullptr, options);
    nowPlaying = std::make_unique<MprisNowPlaying>(watcher.get());
    feeder = std::make_unique<LyricsFeeder>(*nowPlaying, lyricsOptions);
    feeder->attachView(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }));

    player.change(track("/t/2", "Next", {{"xesam:asText", "[00:00.00]Second track"}}));
    settle();
    server.releaseHeld();
    QTest::qWait(200); // room for a late answer to arrive, if it could
    EXPECT_EQ(shown("Lyric"), fakes::expect::text("Second track"));
    for (const auto& set : view->inputs)
        EXPECT_NE(fakes::describeInputValue(set.value), fakes::expect::text("Late words of the first track"));
    EXPECT_EQ(feeder->lastSource(), QStringLiteral("player"));
}

TEST_F(Feeder, OversizedPlayerTextIsCutToWholeLines)
{
    std::string text;
    for (int i = 0; text.size() < 70 * 1024; ++i)
        text += "[00:" + std::to_string(10 + i % 50) + ".00]line " + std::to_string(i) + "\n";
    addPlayer(track("/t/1", "Long", {{"xesam:asText", QString::fromStdString(text)}}));
    start();
    ASSERT_EQ(shown("LyricsSynced"), fakes::expect::flag(true));
    const auto& metadata = watcher->shownPlayer()->metadata();
    ASSERT_TRUE(metadata.lyricsText);
    EXPECT_LE(metadata.lyricsText->size(), 64U * 1024);
    const std::size_t kept = metadata.lyricsText->size();
    EXPECT_EQ(text.substr(0, kept), *metadata.lyricsText);
    EXPECT_EQ(text.at(kept), '\n') << "cut at the end of a whole line";
}

// A letter under hundreds of combining marks keeps the first 30, as a player's title does, and the words
// around it stay whole. Lyrics of every source are cleaned where the feeder takes them in; the player's
// text is the one that arrives there uncleaned by the backend.
TEST_F(Feeder, FloodsOfCombiningMarksAreCutBackLikeThePlayersTexts)
{
    const QString flood = QStringLiteral("Z") + QString(200, QChar(0x0301)) + QStringLiteral("ed");
    const QString kept = QStringLiteral("Z") + QString(30, QChar(0x0301)) + QStringLiteral("ed");
    addPlayer(track("/t/1", "Song", {{"xesam:asText", QStringLiteral("[00:00.00]") + flood + QStringLiteral(" out")}}));
    start();
    EXPECT_EQ(shown("Lyric"), fakes::expect::text((kept + QStringLiteral(" out")).toStdString()));
    EXPECT_EQ(shown("Lyrics"), fakes::expect::text((kept + QStringLiteral(" out")).toStdString()));
}

// Emoji floods are bounded like a player's title: a lyric line keeps 32 emoji, the ordinary ones show.
TEST_F(Feeder, EmojiFloodsAreBoundedLikeThePlayersTexts)
{
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    addPlayer(track("/t/1", "Song",
        {{"xesam:asText", QStringLiteral("[00:00.00]Hi ") + family.repeated(50) + QStringLiteral(" there")}}));
    start();
    EXPECT_EQ(shown("Lyric"),
        fakes::expect::text((QStringLiteral("Hi ") + family.repeated(32) + QStringLiteral(" there")).toStdString()));
}

} // namespace
