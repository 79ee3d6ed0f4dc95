/*
 * Sets up and tears down the room that the broker tests share. What the fake player reports
 * reaches the leader over D-Bus, goes out through the broker and arrives at each follower's
 * center, where an observer appends it to posts. Checks then read the last post and a proxy from
 * the follower's scripting. The installed backends are shared state: the room swaps in its
 * recording log while it lives.
 */
#include "RoomFixture.h"

#include "platform/PlayerNames.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace mqtt_test {

namespace {

// Created on first use and kept until the process ends, so a cover file outlives the call that
// wrote it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

// An empty result is a name that was really posted; a post without user info gives "(none)", one
// without the name key "(absent)".
std::string Follower::lastName() const
{
    const platform::UserInfo* info = lastUserInfo();
    if (!info)
        return "(none)";
    const auto found = info->find(platform::userinfo::kName);
    return found == info->end() ? "(absent)" : platform::textForm(found->second);
}

// Points into posts, so the next notification may invalidate it.
const platform::UserInfo* Follower::lastUserInfo() const
{
    if (posts.empty() || !posts.back().userInfo)
        return nullptr;
    return &*posts.back().userInfo;
}

platform::PlayerProxy Follower::proxy(const char* identity) const
{
    return platform::PlayerProxy(scripting->playerWithBundleIdentifier(identity));
}

Room::Room(testsupport::MosquittoBroker::Kind kind)
    : broker(kind)
    , saved_(platform::installedBackends())
{
    platform::Backends backends = saved_;
    backends.log = log;
    platform::installBackends(backends);
}

Room::~Room()
{
    // Clients go before the broker, and the leader before the owner of the player backends it was
    // given. The saved backends return last, so teardown still logs to the recording log.
    followers.clear();
    leader.reset();
    playersOwner.reset();
    player.reset();
    broker.stop();
    platform::installBackends(saved_);
}

platform::mqtt::ConnectionOptions Room::connection() const
{
    platform::mqtt::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = broker.port();
    options.retryFirstMs = 100;
    options.retryMostMs = 400;
    return options;
}

testsupport::FakeMprisPlayer& Room::addPlayer(const QVariantMap& properties)
{
    // On a second call the new player is built before the old one is destroyed; reset player first
    // to free the bus name.
    player = std::make_unique<testsupport::FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.fake"));
    player->properties = properties;
    return *player;
}

void Room::startLeader(platform::mqtt::ConnectionOptions options, bool homeAssistant)
{
    playersOwner = std::make_unique<QObject>();
    platform::mpris::BackendOptions playerOptions;
    playerOptions.coalesceMs = 10;
    players = platform::mpris::startPlayerBackends(
        QDBusConnection::sessionBus(), leaderCenter, playerOptions, playersOwner.get());
    platform::mqtt::LeaderOptions leaderOptions;
    leaderOptions.connection = std::move(options);
    leaderOptions.topics = topics;
    leaderOptions.homeAssistant = homeAssistant;
    leader = std::make_unique<platform::mqtt::MqttLeader>(
        std::move(leaderOptions), leaderCenter, players.playerScripting, players.playbackRate);
}

Follower& Room::addFollower(platform::mqtt::ConnectionOptions options)
{
    auto follower = std::make_unique<Follower>();
    platform::mqtt::FollowerOptions followerOptions;
    followerOptions.connection = std::move(options);
    followerOptions.topics = topics;
    followerOptions.offlineGraceMs = 300;
    Follower* raw = follower.get();
    // The observers are in place before the MqttFollower exists, so no early post is missed. The
    // raw pointer stays valid when followers grows, as only the unique_ptr moves.
    for (const char* name : {platform::kOtherPlayerNotification, platform::kSpotifyNotification})
        follower->center->addObserver(raw, name, [raw](const platform::Notification& n) { raw->posts.push_back(n); });
    follower->follower = std::make_unique<platform::mqtt::MqttFollower>(std::move(followerOptions), follower->center);
    follower->scripting = follower->follower->playerScripting();
    follower->workspace = follower->follower->workspace();
    followers.push_back(std::move(follower));
    return *raw;
}

// With no followers this is true at once.
bool Room::followersShow(const std::string& title)
{
    return QTest::qWaitFor(
        [&] {
            return std::all_of(followers.begin(), followers.end(), [&](const auto& follower) {
                const auto track = follower->proxy(platform::kOtherPlayerIdentity).currentTrack();
                return follower->lastName() == title && track && track.name() == title;
            });
        },
        20000);
}

int Room::logLinesWith(const std::string& fragment) const
{
    return log->count(fragment);
}

QVariantMap trackWithCover(const QString& id, const QString& title, unsigned colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    // "/t/1" becomes "1.png"; ids with the same last segment overwrite each other's cover.
    const QString path = scratch().filePath(id.mid(id.lastIndexOf('/') + 1) + QStringLiteral(".png"));
    image.save(path, "PNG");
    return testsupport::playingTrack(id, title, QUrl::fromLocalFile(path).toString());
}

} // namespace mqtt_test
