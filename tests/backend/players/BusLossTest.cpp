// The session bus going away under a running display, and coming back at the same address.
#include "PlayersFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace players_test {
namespace {

using namespace std::string_literals;

// A dbus-daemon of this test's own at a fixed address, so that it can be killed and another started there.
class BusAtFixedAddress {
public:
    BusAtFixedAddress()
        : address_(QStringLiteral("unix:path=%1").arg(dir_.filePath(QStringLiteral("bus"))))
    {
    }
    ~BusAtFixedAddress() { kill(); }

    const QString& address() const { return address_; }
    bool start()
    {
        daemon_ = std::make_unique<QProcess>();
        daemon_->setProgram(QStringLiteral("dbus-daemon"));
        daemon_->setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--address=") + address_, QStringLiteral("--print-address=1")});
        daemon_->start();
        // The address is printed once the daemon listens.
        return daemon_->waitForStarted(5000) && daemon_->waitForReadyRead(5000);
    }
    void kill()
    {
        if (!daemon_)
            return;
        daemon_->kill();
        daemon_->waitForFinished(5000);
        daemon_.reset();
    }

private:
    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<QProcess> daemon_;
};

class BusLoss : public LoggedPlayersFixture {
public:
    BusAtFixedAddress bus;
};

TEST_F(BusLoss, ShownTrackStopsAndPlayersAreSeenAgainWhenABusComesBackAtTheSameAddress)
{
    ASSERT_TRUE(bus.start());
    const QString address = bus.address();
    options.busCheckMs = 50;
    options.reconnectFirstMs = 50;
    options.reconnectMostMs = 400;
    options.connectBus = [address](const QString& name) { return QDBusConnection::connectToBus(address, name); };
    const QString first = QStringLiteral("watcher-first-bus");
    watcher = std::make_unique<platform::mpris::MprisWatcher>(
        QDBusConnection::connectToBus(address, first), center, options);
    scripting = watcher->playerScripting();
    workspace = watcher->workspace();
    players.push_back(
        std::make_unique<FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.vlc"), false, false, address));
    players.back()->properties = playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 1; }));
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Playing"));

    // Ticks on the GUI thread all along: no step of the loss or the reconnection may hold it.
    TickGapMeter stalls;
    QElapsedTimer clock;
    clock.start();

    bus.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 2; })) << "the loss went unnoticed";
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Stopped"));
    EXPECT_EQ(lastUserInfo().at("Name"), text("One"));
    EXPECT_FALSE(watcher->busConnected());
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_EQ(log->count("session bus went away"), 1);
    players.clear(); // the player's connection died with the bus

    // Several attempts fail while no bus is there; then one comes back.
    const qint64 lostAt = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() > lostAt + 500; }, 2000));
    EXPECT_EQ(log->count("session bus went away"), 1) << "one line for the loss, however long it lasts";
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->busConnected(); }, 5000)) << "never reconnected";
    EXPECT_EQ(log->count("session bus is back"), 1);
    players.push_back(
        std::make_unique<FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.vlc"), false, false, address));
    players.back()->properties = playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 3; }));
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Playing"));
    EXPECT_LT(stalls.longestGapMs(), 500);
    QDBusConnection::disconnectFromBus(first);
}

} // namespace
} // namespace players_test
