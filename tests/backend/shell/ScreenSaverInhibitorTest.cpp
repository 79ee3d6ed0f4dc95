/*
 * Checks that the screen saver inhibitor asks without blocking, gives the inhibition back with the
 * cookie it got, and copes when no service answers. The fixture points the session bus address at
 * a private daemon, and a test that needs a service registers a fake one on a second connection.
 * Calls go from the inhibitor over that bus to the fake, which notes them under a mutex for the
 * test thread to read. The address has to be set before the process first asks for its session
 * bus, because Qt keeps that connection.
 */
#include "platform/qt/ScreenSaverInhibitor.h"
#include "RecordingLog.h"
#include "platform/Backends.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

// A desktop's screen saver service, as far as the inhibitor uses it.
class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Calls {
        std::vector<std::string> inhibits;
        std::vector<uint> uninhibits;
    };
    // Returns a copy made under the lock, since the test thread reads while the service's thread
    // may be adding a call.
    Calls calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus method that callers see, so renaming it
    // or changing a type breaks the call. The fixed 42 lets a test recognise the same cookie when
    // it comes back through UnInhibit.
    uint Inhibit(const QString& application, const QString& reason)
    {
        std::lock_guard lock(mutex_);
        calls_.inhibits.push_back(application.toStdString() + ": " + reason.toStdString());
        return 42;
    }
    void UnInhibit(uint cookie)
    {
        std::lock_guard lock(mutex_);
        calls_.uninhibits.push_back(cookie);
    }

private:
    mutable std::mutex mutex_;
    Calls calls_;
};

namespace {

// A private session bus for the whole test program (never the user's): the inhibitor talks to the session
// bus, which the toolkit opens once per process.
class PrivateBus {
public:
    static const QString& address()
    {
        // The daemon starts at the first call and is shared by later ones; the static's destructor
        // stops it when the program exits.
        static PrivateBus bus;
        return bus.address_;
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }

private:
    PrivateBus()
    {
        // Without forking, the daemon stays a direct child that kill() can reach, and it prints
        // its address on standard output, where readLine() picks it up. If either wait runs out
        // after five seconds, address_ stays empty and SetUp fails the test.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // The last argument overwrites an address inherited from the desktop.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
    QProcess daemon_;
    QString address_;
};

class ScreenSaverInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes first because address() starts the daemon and sets the environment that
        // sessionBus() reads on the next line. TearDown still runs if an assertion here fails.
        ASSERT_FALSE(PrivateBus::address().isEmpty()) << "no private dbus-daemon";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        platform::Backends backends;
        backends.log = log;
        platform::installBackends(backends);
    }
    void TearDown() override
    {
        stopService();
        platform::installBackends({});
    }

    // The service runs on a thread of its own: the inhibitor gives the inhibition back with a blocking call.
    void startService()
    {
        service_ = QDBusConnection::connectToBus(PrivateBus::address(), "fake-screen-saver");
        thread_.start();
        saver_ = new FakeScreenSaver;
        // If the fake lived in the test thread, a blocking UnInhibit would wait for an event loop
        // that the call itself holds up. The object has no parent, as Qt does not move one that
        // has.
        saver_->moveToThread(&thread_);
        // The object is registered before the name, so whoever sees the service on the bus also
        // finds its object.
        ASSERT_TRUE(service_.registerObject("/org/freedesktop/ScreenSaver", saver_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_.registerService("org.freedesktop.ScreenSaver"));
    }
    void stopService()
    {
        // A null saver_ means the service was not started, as in the test without one, or is
        // already stopped.
        if (!saver_)
            return;
        service_.unregisterService("org.freedesktop.ScreenSaver");
        service_.unregisterObject("/org/freedesktop/ScreenSaver");
        QDBusConnection::disconnectFromBus("fake-screen-saver");
        // The deletion is handed to the fake's own thread, and wait() then makes sure that thread
        // has ended before the fixture destroys thread_.
        QMetaObject::invokeMethod(saver_, &QObject::deleteLater);
        thread_.quit();
        thread_.wait();
        saver_ = nullptr;
    }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    FakeScreenSaver* saver_ = nullptr;
    // QDBusConnection has no default constructor; an empty name gives an unconnected one until
    // startService() replaces it.
    QDBusConnection service_ {QString()};
    QThread thread_;
};

TEST_F(ScreenSaverInhibitorTest, InhibitsWithoutWaitingAndGivesItBackAtTheEnd)
{
    startService();
    std::vector<bool> answers;
    {
        platform::qt::ScreenSaverInhibitor inhibitor("ravezavo", "showing what is playing");
        QObject::connect(&inhibitor, &platform::qt::ScreenSaverInhibitor::answered,
            [&](bool inhibited) { answers.push_back(inhibited); });
        inhibitor.inhibit();
        // The reply can be delivered only once an event loop runs, which first happens in the wait
        // below.
        EXPECT_TRUE(answers.empty()) << "the request must not block on the answer";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }));
        EXPECT_THAT(answers, ::testing::ElementsAre(true));
        EXPECT_TRUE(inhibitor.isInhibited());
        EXPECT_EQ(inhibitor.cookie(), 42u);
        EXPECT_THAT(saver_->calls().inhibits, ::testing::ElementsAre("ravezavo: showing what is playing"));
        EXPECT_TRUE(saver_->calls().uninhibits.empty());
    }
    // The inhibitor's destructor has run at the end of the block. Its call blocks until the
    // service replies, so the cookie is already noted and no wait is needed.
    EXPECT_THAT(saver_->calls().uninhibits, ::testing::ElementsAre(42u));
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(ScreenSaverInhibitorTest, ReleasedBeforeTheAnswerGivesItBackWhenItArrives)
{
    startService();
    platform::qt::ScreenSaverInhibitor inhibitor("ravezavo", "showing what is playing");
    bool answered = false;
    QObject::connect(&inhibitor, &platform::qt::ScreenSaverInhibitor::answered, [&](bool) { answered = true; });
    inhibitor.inhibit();
    // No cookie is known yet, so the release has to be remembered until the reply brings 42, which
    // must then go straight back.
    inhibitor.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_FALSE(inhibitor.isInhibited());
    EXPECT_THAT(saver_->calls().uninhibits, ::testing::ElementsAre(42u));
}

TEST_F(ScreenSaverInhibitorTest, NoServiceIsOneLogLineAndNoHarm)
{
    platform::qt::ScreenSaverInhibitor inhibitor("ravezavo", "showing what is playing");
    bool answered = false;
    QObject::connect(&inhibitor, &platform::qt::ScreenSaverInhibitor::answered, [&](bool inhibited) {
        answered = true;
        EXPECT_FALSE(inhibited);
    });
    inhibitor.inhibit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_FALSE(inhibitor.isInhibited());
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0], ::testing::HasSubstr("no screen saver service answered"));
    // Nothing was obtained, so releasing has nothing to give back and must not add a second line
    // to the log.
    inhibitor.release();
    EXPECT_EQ(log->lines().size(), 1u);
}

} // namespace

#include "ScreenSaverInhibitorTest.moc"
