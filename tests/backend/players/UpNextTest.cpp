// The next track from an MPRIS2 player's TrackList, through the mirror's model to the inputs NextSong and
// NextArtist: the track after the current one, following the list and the track as they change, and absent
// for a player without the interface, at the end of the list and while stopped.
#include "FakeMprisPlayer.h"

#include "tests/fakes/FakeCompositionView.h"

#include "platform/mpris/MprisNowPlaying.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/player/UpNextFeeder.h"

#include <QDBusObjectPath>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace players_test {
namespace {

using testsupport::FakeMprisPlayer;
using testsupport::playingTrack;

QVariantMap entry(const QString& id, const QString& title, const QString& artist)
{
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id))},
        {QStringLiteral("xesam:title"), title}, {QStringLiteral("xesam:artist"), QStringList {artist}}};
}

class UpNext : public ::testing::Test {
protected:
    UpNext()
    {
        options.coalesceMs = 5;
        options.artworkWaitMs = 0;
        options.positionCheckMs = 0;
        options.refreshMs = 0;
    }
    ~UpNext() override
    {
        feeder.reset();
        nowPlaying.reset();
        watcher.reset();
        player.reset();
    }

    void start(bool withTrackList)
    {
        player = std::make_unique<FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.upnext"));
        player->properties = playingTrack(QStringLiteral("/t/1"), QStringLiteral("First"));
        if (withTrackList)
            player->trackList = QList<QVariantMap> {
                entry("/t/1", "First", "One"), entry("/t/2", "Second", "Two"), entry("/t/3", "Third", "Three")};
        watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), nullptr, options);
        nowPlaying = std::make_shared<platform::mpris::MprisNowPlaying>(watcher.get());
        feeder = std::make_shared<platform::player::UpNextFeeder>(nowPlaying);
        feeder->start();
        feeder->attachView(view);
    }

    // Until the mirror has nothing on its way, every signal and answer taken.
    void settle()
    {
        auto ping = QDBusMessage::createMethodCall(player->uniqueName(), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusConnection::sessionBus().call(ping, QDBus::Block, 5000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->settled(); }, 5000));
    }

    std::vector<std::string> shown() const
    {
        std::vector<std::string> both;
        for (const char* key : {"NextSong", "NextArtist"}) {
            const auto value = view->lastValueFor(key);
            both.push_back(value ? fakes::describeInputValue(*value) : "never set");
        }
        return both;
    }
    static std::vector<std::string> next(const char* title, const char* artist)
    {
        return {fakes::expect::text(title), fakes::expect::text(artist)};
    }

    platform::mpris::BackendOptions options;
    std::unique_ptr<FakeMprisPlayer> player;
    std::unique_ptr<platform::mpris::MprisWatcher> watcher;
    std::shared_ptr<platform::mpris::MprisNowPlaying> nowPlaying;
    std::shared_ptr<platform::player::UpNextFeeder> feeder;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
};

TEST_F(UpNext, TheTrackAfterTheCurrentOneFollowsTheTrackAndTheList)
{
    const std::vector<std::string> none {"absent", "absent"};
    start(true);
    // Each change of the player, and the next track shown after it.
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> shown;
    } steps[] = {
        {"the first track", [] {}, next("Second", "Two")},
        {"the second track", [&] { player->change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Second"))); },
            next("Third", "Three")},
        // A new list without a signal on the Player interface: the queue's own signal is enough.
        {"a track inserted",
            [&] {
                player->replaceTrackList({entry("/t/1", "First", "One"), entry("/t/2", "Second", "Two"),
                    entry("/t/9", "Inserted", "Nine"), entry("/t/3", "Third", "Three")});
            },
            next("Inserted", "Nine")},
        {"the last track", [&] { player->change(playingTrack(QStringLiteral("/t/3"), QStringLiteral("Third"))); },
            none},
        {"the first again", [&] { player->change(playingTrack(QStringLiteral("/t/1"), QStringLiteral("First"))); },
            next("Second", "Two")},
        {"stopped",
            [&] {
                player->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
            },
            none},
    };
    for (const auto& step : steps) {
        step.change();
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == step.shown; }, 5000))
            << step.what << ": " << shown()[0] << " / " << shown()[1];
    }
}

TEST_F(UpNext, APlayerWithoutTheTrackListHasNoNextTrack)
{
    start(false);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nowPlaying->shownModel() != nullptr; }, 5000));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string> {"absent", "absent"}));
    EXPECT_FALSE(nowPlaying->shownModel()->next);
}

} // namespace
} // namespace players_test
