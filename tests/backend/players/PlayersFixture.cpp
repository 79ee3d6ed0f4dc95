/*
 * Runs the watcher against fake players on the session bus and records its notifications for tests
 * to read back. A test sets options, adds players, starts the watcher and calls settle() after
 * later changes; settle() waits for the bus and then for the watcher itself. The watcher and the
 * fixture share one notification center, whose observer copies what it receives into posts. The
 * other fixtures here also install process-wide backends, and undo that in their destructors.
 */
#include "PlayersFixture.h"

#include "WaitUntil.h"

#include "platform/Backends.h"
#include "platform/PlayerNames.h"
#include "platform/qt/QtImageDecoder.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeServices.h"

#include <QBuffer>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace players_test {

namespace {

// Created on first use and kept until the process ends, so file URLs from earlier calls keep
// working.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Works as a fence: D-Bus keeps one sender's messages in order, so once the answer is delivered,
// the signals that peer sent before it have been too. An error or the 5000 ms timeout also ends
// the call, so true does not prove that the peer answered.
bool roundTrip(const QString& uniqueName)
{
    auto message = QDBusMessage::createMethodCall(
        uniqueName, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 5000));
    // Not isFinished(): that turns true on the bus's thread, before the signals that came ahead of the
    // answer have been delivered on this one. The finished signal queues behind them.
    bool delivered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { delivered = true; });
    return testsupport::waitUntil([&] { return delivered; });
}

} // namespace

PlayersFixture::PlayersFixture()
    : center(std::make_shared<platform::InProcessNotificationCenter>())
{
    options.coalesceMs = 30;
    options.artworkWaitMs = 150;
    options.positionCheckMs = 0;
    options.callTimeoutMs = 2000;
    options.clock = [this] { return now; };
    for (const char* name : {platform::kOtherPlayerNotification, platform::kSpotifyNotification})
        center->addObserver(this, name, [this](const platform::Notification& n) { posts.push_back(n); });
}

// The observer goes first, so nothing posted during shutdown is recorded. The watcher goes before
// the players, so it does not have to react to their leaving.
PlayersFixture::~PlayersFixture()
{
    center->removeObserver(this);
    watcher.reset();
    players.clear();
}

void PlayersFixture::startWatcher()
{
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    scripting = watcher->playerScripting();
    workspace = watcher->workspace();
    settle();
}

FakeMprisPlayer& PlayersFixture::addPlayer(
    const QString& busName, QVariantMap properties, bool allowReplacement, bool replaceExisting)
{
    auto player = std::make_unique<FakeMprisPlayer>(busName, allowReplacement, replaceExisting);
    player->properties = std::move(properties);
    players.push_back(std::move(player));
    return *players.back();
}

void PlayersFixture::removePlayer(FakeMprisPlayer& player)
{
    std::erase_if(players, [&](const auto& p) { return p.get() == &player; });
}

// The watcher is asked last, because signals still on their way could give it new work. Players
// with hang set are skipped, as their answer cannot be waited for. A failed ASSERT returns from
// this function only; the calling test goes on.
void PlayersFixture::settle()
{
    for (const auto& player : players) {
        if (!player->hang) {
            ASSERT_TRUE(roundTrip(player->uniqueName()));
        }
    }
    // The bus daemon's NameOwnerChanged comes from the daemon itself.
    ASSERT_TRUE(roundTrip(QStringLiteral("org.freedesktop.DBus")));
    if (watcher) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return watcher->settled(); })) << "the watcher did not settle";
    }
}

platform::PlayerProxy PlayersFixture::proxy(const char* identity) const
{
    return platform::PlayerProxy(scripting->playerWithBundleIdentifier(identity));
}

std::vector<platform::Notification> PlayersFixture::postsNamed(const std::string& name) const
{
    std::vector<platform::Notification> found;
    for (const auto& post : posts)
        if (post.name == name)
            found.push_back(post);
    return found;
}

// Without a post this records a failure and returns an empty map, on which count() works but at()
// throws. Read the result before more posts arrive.
const platform::UserInfo& PlayersFixture::lastUserInfo() const
{
    static const platform::UserInfo none;
    if (posts.empty() || !posts.back().userInfo) {
        ADD_FAILURE() << "nothing was posted";
        return none;
    }
    return *posts.back().userInfo;
}

BridgeFixture::BridgeFixture()
    : saved_(platform::installedBackends())
{
}

BridgeFixture::~BridgeFixture()
{
    platform::installBackends(saved_);
}

void BridgeFixture::install(const platform::mpris::PlayerBackends& backendsOfPlayers)
{
    // Starts from the saved set, not the current one, so a second install() carries nothing over
    // from the first, and what is not replaced here stays as it was.
    platform::Backends backends = saved_;
    backends.mainBundle = std::make_shared<fakes::FakeBundle>();
    backends.log = log;
    backends.userNotificationCenter = std::make_shared<fakes::FakeUserNotificationCenter>();
    backends.notificationCenter = center;
    backends.playerScripting = backendsOfPlayers.playerScripting;
    backends.workspace = backendsOfPlayers.workspace;
    platform::installBackends(backends);
}

QByteArray pngBytes(int width, int height, unsigned colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The value is taken as 0xAARRGGBB: 0xffff0000 is opaque red, while 0x00ff0000 is fully
    // transparent.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString fileUrlWith(const QByteArray& bytes, const QString& name)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    file.close();
    return QUrl::fromLocalFile(path).toString();
}

namespace {

// The backends the players need (Qt's image decoder), logging to `log` (null: the default log).
void installPlayersBackends(std::shared_ptr<platform::LogSink> log)
{
    platform::Backends backends;
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    backends.log = std::move(log);
    platform::installBackends(backends);
}

} // namespace

LoggedPlayersFixture::LoggedPlayersFixture()
{
    installPlayersBackends(log);
}

// The base destructor runs after this one and finds the watcher and the players already gone.
LoggedPlayersFixture::~LoggedPlayersFixture()
{
    // Nothing of the watcher or the players may log once the log is gone.
    watcher.reset();
    players.clear();
    installPlayersBackends(nullptr);
}

} // namespace players_test
