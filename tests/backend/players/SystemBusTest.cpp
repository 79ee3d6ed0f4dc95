// The players of the system bus (system services, an AirPlay receiver) beside the session bus's: a private
// system-bus daemon named by DBUS_SYSTEM_BUS_ADDRESS, a fake player and Debian's real shairport-sync on it.
#include "SystemBus.h"
#include "FakeMprisPlayer.h"

#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mpris/MprisWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>

namespace players_test {
namespace {

using testsupport::FakeMprisPlayer;
using testsupport::playingTrack;
using testsupport::ShairportSync;
using testsupport::SystemBus;

constexpr int kWaitMs = 15000;
const QString kVlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");

class SystemBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(systemBus_.start());
        // Before the first use of the system bus in this process (each case is a process of its own).
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().toLocal8Bit());
        center_->addObserver(this, platform::kOtherPlayerNotification,
            [this](const platform::Notification& n) { posted_.push_back(n.userInfo.value_or(platform::UserInfo {})); });
    }
    void TearDown() override
    {
        for (auto* watcher : watchers_)
            delete watcher;
        center_->removeObserver(this);
    }
    void start(platform::mpris::Buses buses, platform::mpris::PlayerFilter filter = {})
    {
        watchers_ = platform::mpris::startBusWatchers(buses, center_, registry_, &presenter_, std::move(filter));
    }
    platform::PlayerProxy proxy() const
    {
        return platform::PlayerProxy(scripting_->playerWithBundleIdentifier(platform::kOtherPlayerIdentity));
    }
    bool settled() const
    {
        return std::all_of(watchers_.begin(), watchers_.end(), [](const auto* w) { return w->settled(); });
    }
    std::string lastName() const
    {
        if (posted_.empty() || !posted_.back().count(platform::userinfo::kName))
            return {};
        return std::get<std::string>(posted_.back().at(platform::userinfo::kName));
    }

    SystemBus systemBus_;
    std::shared_ptr<platform::InProcessNotificationCenter> center_
        = std::make_shared<platform::InProcessNotificationCenter>();
    std::shared_ptr<platform::player::PlayerRegistry> registry_ = std::make_shared<platform::player::PlayerRegistry>();
    platform::player::PlayerPresenter presenter_ {registry_, center_};
    std::shared_ptr<platform::PlayerScripting> scripting_ = platform::player::scriptingOf(registry_);
    std::vector<platform::mpris::MprisWatcher*> watchers_;
    std::vector<platform::UserInfo> posted_;
};

TEST_F(SystemBusTest, BothBusesAreWatchedAndTheirPlayersChosenByOneRule)
{
    QVariantMap paused = playingTrack(QStringLiteral("/t/1"), QStringLiteral("On the session"));
    paused[QStringLiteral("PlaybackStatus")] = QStringLiteral("Paused");
    FakeMprisPlayer session(kVlc);
    session.properties = paused;
    FakeMprisPlayer service(kVlc, false, false, systemBus_.address()); // the same name, run as a service
    service.properties = playingTrack(QStringLiteral("/t/2"), QStringLiteral("On the system bus"));
    start({true, true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastName() == "On the system bus"; }, kWaitMs));
    EXPECT_EQ(registry_->players().size(), 2u) << "one player per bus, however they are named";
    EXPECT_EQ(proxy().playerState(), platform::kPlayerStatePlaying);

    // The session's player plays: both play, and the most recently active one is shown.
    session.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastName() == "On the session"; }, kWaitMs));
    // The service quits: the session's player stays.
    service.releaseName();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registry_->players().size() == 1u; }, kWaitMs));
    EXPECT_EQ(proxy().currentTrack().name(), "On the session");
}

TEST_F(SystemBusTest, TheChosenBusAloneAndTheFiltersApplyToBoth)
{
    FakeMprisPlayer service(kVlc, false, false, systemBus_.address());
    service.properties = playingTrack(QStringLiteral("/t/2"), QStringLiteral("On the system bus"));
    start({true, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitMs)); // the bus listed and every player asked
    EXPECT_TRUE(registry_->players().empty()) << "players-bus = session leaves the system bus alone";
    for (auto* watcher : watchers_)
        delete watcher;
    watchers_.clear();

    start({false, true}, platform::mpris::PlayerFilter {{}, {"vlc"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitMs));
    EXPECT_TRUE(registry_->players().empty()) << "ignore-players holds on the system bus too";
    for (auto* watcher : watchers_)
        delete watcher;
    watchers_.clear();

    start({false, true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastName() == "On the system bus"; }, kWaitMs));
}

// Debian's AirPlay receiver, with nothing cast to it: a player on the system bus, listed and followed, that
// shows nothing (the display stays on its idle scene).
TEST_F(SystemBusTest, ShairportSyncIsAPlayerThatIsIdleWhileNothingIsCast)
{
    ShairportSync receiver(systemBus_.address());
    ASSERT_TRUE(receiver.start());
    start({true, true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return registry_->running(platform::kOtherPlayerIdentity); }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !registry_->players().empty() && registry_->players().front()->known; }, kWaitMs));
    EXPECT_EQ(registry_->players().front()->id, "system:org.mpris.MediaPlayer2.ShairportSync");
    EXPECT_FALSE(registry_->players().front()->track);
    EXPECT_EQ(proxy().playerState(), platform::kPlayerStateStopped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitMs));
    EXPECT_TRUE(posted_.empty()) << "nothing to show: no notification";

    const auto listing = platform::mpris::describeBusPlayers({true, true}, {});
    ASSERT_TRUE(listing.listed);
    EXPECT_EQ(listing.text.rfind("system:ShairportSync  ", 0), 0u) << listing.text;
    EXPECT_NE(listing.text.find("  stopped  followed"), std::string::npos) << listing.text;
}

} // namespace
} // namespace players_test
