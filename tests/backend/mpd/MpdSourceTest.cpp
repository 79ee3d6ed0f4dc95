// An MPD server as a player of the shared model, against Debian's mpd: what the system reads through the
// player proxies and the notifications while a person plays on another client, the next song, control, the
// .lrc address under the music folder, and the player leaving with its server.

#include "LocalPorts.h"
#include "MpdFixture.h"

#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/mpd/MpdSource.h"
#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

using namespace players_test;
using namespace testsupport;

namespace {

constexpr int kWaitMs = 15000;

class MpdSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeTrack(server_.musicFolder(),
            {QStringLiteral("a/one.flac"), QStringLiteral("One"), QStringLiteral("Ann"), QStringLiteral("First"), 60,
                pngOf(0xff0000)}));
        ASSERT_TRUE(writeTrack(server_.musicFolder(),
            {QStringLiteral("b/two.flac"), QStringLiteral("Two"), QStringLiteral("Bo"), QStringLiteral("Second"), 60}));
        ASSERT_TRUE(server_.start());
        remote_ = std::make_unique<MpdRemote>(server_.port());
        ASSERT_TRUE(remote_->updateDatabase());
        ASSERT_TRUE(remote_->queue({QStringLiteral("a/one.flac"), QStringLiteral("b/two.flac")}));
        center_->addObserver(this, platform::kOtherPlayerNotification,
            [this](const platform::Notification& n) { posted_.push_back(n.userInfo.value_or(platform::UserInfo {})); });
    }
    void TearDown() override { center_->removeObserver(this); }

    std::unique_ptr<platform::mpd::MpdSource> start(std::optional<QString> musicFolder = {})
    {
        platform::mpd::SourceOptions options;
        options.client = optionsFor(server_.port());
        options.musicFolder = std::move(musicFolder);
        return std::make_unique<platform::mpd::MpdSource>(options, registry_, presenter_.get());
    }
    platform::PlayerProxy proxy() const
    {
        return platform::PlayerProxy(scripting_->playerWithBundleIdentifier(platform::kOtherPlayerIdentity));
    }
    std::string lastPosted(const char* key) const
    {
        if (posted_.empty() || !posted_.back().count(key))
            return {};
        const auto* text = std::get_if<std::string>(&posted_.back().at(key));
        return text ? *text : std::string();
    }

    MpdServer server_;
    std::unique_ptr<MpdRemote> remote_;
    std::shared_ptr<platform::InProcessNotificationCenter> center_
        = std::make_shared<platform::InProcessNotificationCenter>();
    std::shared_ptr<platform::player::PlayerRegistry> registry_ = std::make_shared<platform::player::PlayerRegistry>();
    std::unique_ptr<platform::player::PlayerPresenter> presenter_
        = std::make_unique<platform::player::PlayerPresenter>(registry_, center_);
    std::shared_ptr<platform::PlayerScripting> scripting_ = platform::player::scriptingOf(registry_);
    std::vector<platform::UserInfo> posted_;
};

TEST_F(MpdSourceTest, TheSystemSeesTheServersSongThroughTheProxiesAndTheNotifications)
{
    const auto source = start(server_.musicFolder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->current().connected; }, kWaitMs));
    ASSERT_TRUE(remote_->play(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPosted(platform::userinfo::kName) == std::string("One"); }, kWaitMs));
    EXPECT_EQ(lastPosted(platform::userinfo::kArtist), "Ann");
    EXPECT_EQ(lastPosted(platform::userinfo::kPlayerState), platform::userinfo::kPlaying);
    const platform::PlayerProxy player = proxy();
    ASSERT_TRUE(player);
    EXPECT_EQ(player.playerState(), platform::kPlayerStatePlaying);
    EXPECT_EQ(player.currentTrack().name(), "One");
    EXPECT_EQ(player.currentTrack().album(), "First");
    EXPECT_NEAR(player.currentTrack().realDuration(), 60.0, 0.2);
    EXPECT_TRUE(player.currentTrack().artwork()) << "the embedded cover, decoded";
    const auto model = source->model();
    ASSERT_TRUE(model->next);
    EXPECT_EQ(model->next->title, "Two");
    // Where the song is on this machine, for the .lrc beside it.
    ASSERT_TRUE(model->track->url);
    EXPECT_EQ(*model->track->url,
        QUrl::fromLocalFile(QDir(server_.musicFolder()).filePath(QStringLiteral("a/one.flac")))
            .toString()
            .toStdString());

    // Elapsed time within half a second of the server's own.
    ASSERT_TRUE(remote_->seekTo(30.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.realPlayerPosition() >= 30.0; }, kWaitMs));
    const auto serverMs = remote_->elapsedMs();
    ASSERT_TRUE(serverMs);
    EXPECT_NEAR(player.realPlayerPosition(), static_cast<double>(*serverMs) / 1000.0, 0.5);

    // Control through the model's hook reaches the server.
    model->control->playPause();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lastPosted(platform::userinfo::kPlayerState) == std::string(platform::userinfo::kPaused); },
        kWaitMs));
    model->control->next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPosted(platform::userinfo::kName) == std::string("Two"); }, kWaitMs));
    EXPECT_FALSE(proxy().currentTrack().artwork()) << "the next song has no cover: never the previous one's";

    // The server goes: the player leaves the display, which shows its idle scene.
    server_.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registry_->running(platform::kOtherPlayerIdentity); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPosted(platform::userinfo::kName).empty(); }, kWaitMs));
    EXPECT_EQ(lastPosted(platform::userinfo::kPlayerState), platform::userinfo::kStopped);
}

TEST_F(MpdSourceTest, WithoutTheMusicFolderASongHasNoAddress)
{
    // Songs are files on the server's machine: without the folder saying where they are here, none has an address.
    const auto source = start();
    ASSERT_TRUE(remote_->play(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->model()->track.has_value(); }, kWaitMs));
    EXPECT_FALSE(source->model()->track->url);
}

} // namespace
