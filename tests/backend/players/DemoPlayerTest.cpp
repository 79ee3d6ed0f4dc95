// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The demo player as the display's backend reads it: an MPRIS2 player on the private bus.
#include "PlayersFixture.h"

#include "platform/PlayerNames.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>

namespace players_test {
namespace {

// Runs the demo player as a child process and looks at it from two sides: through the watcher, as
// the display does, and through direct D-Bus calls, as other clients do. Each test begins with
// start(), which returns once the first notification has arrived, so metadata can be read straight
// after it. Commands then go out with send(), and their effect is awaited in the watcher's last
// notification.
const QString kDemoName = QStringLiteral("org.mpris.MediaPlayer2.ravezavo_demo");
const std::string kITunesName = platform::kOtherPlayerNotification;

class DemoPlayer : public PlayersFixture {
public:
    // Asking first gives the process the chance to remove its covers; it is killed only if it has
    // not ended within 5 s. A test that has already stopped it skips all this.
    ~DemoPlayer() override
    {
        if (demo.state() != QProcess::NotRunning) {
            demo.terminate();
            if (!demo.waitForFinished(5000))
                demo.kill();
        }
    }

    // Starts the demo player with the shortest tracks it allows and waits for its first notification.
    void start()
    {
        // The watcher runs before the process does, so the player is seen arriving and its first
        // notification is not missed.
        startWatcher();
        demo.setProgram(QStringLiteral(RAVEZAVO_DEMO_PLAYER));
        // Other checks rest on this value: 3 s is the 3000 expected as "Total Time", and the
        // paused test waits 4.5 s to outlast one track.
        demo.setArguments({QStringLiteral("--seconds-per-track"), QStringLiteral("3")});
        demo.start();
        ASSERT_TRUE(demo.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !postsNamed(kITunesName).empty(); }, 10000));
    }

    void send(const char* method)
    {
        const auto message = QDBusMessage::createMethodCall(kDemoName, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method));
        // The call blocks until the player has replied, so two sends in a row are handled in that
        // order. An error reply or 5 s of silence fails the test.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    platform::Value lastValue(const char* key) const
    {
        // A missing key gives an empty Value, so a comparison fails with a readable message
        // instead of throwing. The iterators come from two calls, which works only while
        // lastUserInfo() refers to the same map both times.
        const auto found = lastUserInfo().find(key);
        return found == lastUserInfo().end() ? platform::Value() : found->second;
    }

    QProcess demo;
};

TEST_F(DemoPlayer, PublishesATrackWithItsArtworkAsMprisClientsReadIt)
{
    start();
    EXPECT_EQ(lastValue("Name"), text("Neon Harbour"));
    EXPECT_EQ(lastValue("Artist"), text("The Night Ferries"));
    EXPECT_EQ(lastValue("Album"), text("Coastlines"));
    EXPECT_EQ(lastValue("Total Time"), integer(3000));
    EXPECT_EQ(lastValue("Player State"), text("Playing"));
    const auto* player = watcher->selectedPlayer(platform::mpris::Identity::otherPlayer);
    ASSERT_TRUE(player);
    // The artwork is loaded apart from the metadata and may not be there yet when the first
    // notification is posted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->artwork() != nullptr; }));
    EXPECT_EQ(player->artwork()->image.pixelsWide(), 600);

    // Clients (playerctl and the like) read the root interface for the player's name.
    QDBusInterface root(kDemoName, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    // This goes past the watcher and asks the player itself. Properties.Get wraps its result in a
    // variant, hence the extra variant() below.
    const QDBusReply<QDBusVariant> identity
        = root.call(QStringLiteral("Get"), QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity"));
    ASSERT_TRUE(identity.isValid()) << identity.error().message().toStdString();
    EXPECT_EQ(identity.value().variant().toString(), QStringLiteral("ravezavo demo player"));
}

TEST_F(DemoPlayer, PausedItStaysOnTheTrackItWasSentTo)
{
    start();
    // Pause has to come before Next: a player still running could reach the second track by
    // itself, and the test would then prove nothing about the command.
    send("Pause");
    send("Next");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastValue("Name") == text("Paper Satellites"); }));
    EXPECT_EQ(lastValue("Player State"), text("Paused"));
    // Longer than a track: a paused player must not move on by itself.
    EXPECT_FALSE(QTest::qWaitFor([&] { return lastValue("Name") != text("Paper Satellites"); }, 4500))
        << "moved on to " << platform::textForm(lastValue("Name"));
}

TEST_F(DemoPlayer, StopsCleanlyOnSigtermAndRemovesItsCovers)
{
    start();
    const auto* player = watcher->selectedPlayer(platform::mpris::Identity::otherPlayer);
    ASSERT_TRUE(player && player->metadata().artUrl);
    // The directory is worked out while the player is still running, since its metadata is what
    // names the cover file. The file URL becomes a local path, and the path's parent is the
    // directory checked before and after.
    const QString covers
        = QFileInfo(QUrl(QString::fromStdString(*player->metadata().artUrl)).toLocalFile()).absolutePath();
    ASSERT_TRUE(QDir(covers).exists());
    demo.terminate();
    ASSERT_TRUE(demo.waitForFinished(5000));
    // A process that handles SIGTERM and returns counts as a normal exit; one ended by the signal
    // itself would be reported as a crash.
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QDir(covers).exists()) << "left " << covers.toStdString() << " behind";
}

} // namespace
} // namespace players_test
