#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/MprisLogging.h"
#include "platform/mpris/PlayerSources.h"

#include "platform/Log.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>

#include <algorithm>

namespace platform::mpris {

namespace {

const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

const char* notificationName(Identity identity)
{
    return identity == Identity::spotify ? platform::kSpotifyNotification : platform::kOtherPlayerNotification;
}

const char* stateText(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::playing:
        return platform::userinfo::kPlaying;
    case PlaybackStatus::paused:
        return platform::userinfo::kPaused;
    case PlaybackStatus::stopped:
        break;
    }
    return platform::userinfo::kStopped;
}

constexpr Identity kIdentities[] = {Identity::otherPlayer, Identity::spotify};

} // namespace

std::optional<Identity> identityOfBusName(const QString& busName)
{
    if (!busName.startsWith(kMprisPrefix) || busName.size() == kMprisPrefix.size())
        return std::nullopt;
    // The first part names the player; the rest is an instance suffix (firefox.instance_1_23,
    // chromium.instance1234, spotify.instance42).
    const QString player = busName.mid(kMprisPrefix.size()).section(QLatin1Char('.'), 0, 0);
    if (player == QLatin1String("playerctld"))
        return std::nullopt;
    if (player == QLatin1String("spotify") || player == QLatin1String("spotifyd") || player == QLatin1String("ncspot"))
        return Identity::spotify;
    return Identity::otherPlayer;
}

MprisWatcher::MprisWatcher(
    QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , center_(std::move(center))
    , options_(std::move(options))
    , artworkLoader_(options_.artwork, this)
    , admission_(
          bus_, options_.players, options_.callTimeoutMs,
          [this](const QString& name, const QString& owner) {
              addPlayer(name, owner);
              scheduleEvaluation();
          },
          this)
{
    evaluation_.setSingleShot(true);
    evaluation_.setInterval(options_.coalesceMs);
    connect(&evaluation_, &QTimer::timeout, this, &MprisWatcher::evaluate);
    busCheck_.setInterval(std::max(options_.busCheckMs, 10));
    connect(&busCheck_, &QTimer::timeout, this, &MprisWatcher::checkBus);
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &MprisWatcher::reconnect);
    reconnectDelayMs_ = std::max(options_.reconnectFirstMs, 1);
    if (!bus_.isConnected()) {
        platform::log("no session bus: no player will be seen");
        return;
    }
    watchBus();
}

MprisWatcher::~MprisWatcher()
{
    players_.clear();
    if (bus_.isConnected())
        bus_.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
            SLOT(onNameOwnerChanged(QString, QString, QString)));
    // A connection attempt is short (a local socket and one call), but never leave it running into our memory.
    if (connecting_)
        connecting_->wait(QDeadlineTimer(3000));
    if (!ownConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(ownConnection_);
}

void MprisWatcher::watchBus()
{
    busConnected_ = true;
    // Watch first, list second: a player that comes between the two is seen by the watch.
    bus_.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    listNames();
    // Qt tells nobody when a connection ends; asking is cheap.
    busCheck_.start();
}

void MprisWatcher::checkBus()
{
    if (bus_.isConnected())
        return;
    busCheck_.stop();
    busConnected_ = false;
    platform::log("the session bus went away: players are shown stopped until it is back");
    players_.clear();
    ownerQueries_.clear();
    scheduleEvaluation(); // the shown track is no longer playing
    reconnectDelayMs_ = std::max(options_.reconnectFirstMs, 1);
    reconnect_.start(reconnectDelayMs_);
}

void MprisWatcher::reconnect()
{
    if (connecting_)
        return;
    // Connecting waits for the bus's answer to Hello: on a worker thread, so a bus that hangs never stalls
    // the display.
    const QString name = QStringLiteral("ravezavo-mpris-%1").arg(++connectionsMade_);
    auto result = std::make_shared<QDBusConnection>(QString());
    auto connectBus = options_.connectBus;
    QThread* attempt = QThread::create([connectBus, name, result] {
        *result = connectBus ? connectBus(name) : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    });
    connecting_ = attempt;
    connect(attempt, &QThread::finished, attempt, &QObject::deleteLater);
    connect(attempt, &QThread::finished, this, [this, name, result] {
        connecting_ = nullptr;
        if (!result->isConnected()) {
            QDBusConnection::disconnectFromBus(name);
            reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, std::max(options_.reconnectMostMs, 1));
            reconnect_.start(reconnectDelayMs_);
            return;
        }
        if (!ownConnection_.isEmpty())
            QDBusConnection::disconnectFromBus(ownConnection_);
        ownConnection_ = name;
        bus_ = *result;
        platform::log("the session bus is back: watching for players again");
        watchBus();
    });
    attempt->start();
}

void MprisWatcher::listNames()
{
    const auto message
        = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, options_.callTimeoutMs), this);
    ++busCallsPending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        --busCallsPending_;
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            platform::log(QStringLiteral("cannot list the bus's names: %1").arg(reply.error().message()).toStdString());
            return;
        }
        for (const QString& name : reply.value())
            if (identityOfBusName(name) && !players_.count(name))
                askOwner(name);
    });
}

void MprisWatcher::askOwner(const QString& name)
{
    ownerQueries_[name] = false;
    auto message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
    message << name;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, options_.callTimeoutMs), this);
    ++busCallsPending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        --busCallsPending_;
        const QDBusPendingReply<QString> reply = *finished;
        // An owner change seen meanwhile is newer than this answer.
        const auto query = ownerQueries_.find(name);
        const bool stale = query == ownerQueries_.end() || query->second;
        if (query != ownerQueries_.end())
            ownerQueries_.erase(query);
        if (reply.isError() || stale || players_.count(name))
            return;
        addPlayer(name, reply.value());
        scheduleEvaluation();
    });
}

void MprisWatcher::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!identityOfBusName(name))
        return;
    if (const auto query = ownerQueries_.find(name); query != ownerQueries_.end())
        query->second = true;
    // A hand-over from one owner to another is a player leaving and another arriving under the same name.
    if (!oldOwner.isEmpty())
        removePlayer(name);
    if (!newOwner.isEmpty())
        addPlayer(name, newOwner);
    scheduleEvaluation();
}

void MprisWatcher::addPlayer(const QString& name, const QString& owner)
{
    removePlayer(name);
    if (!admission_.admits(name, owner))
        return; // left out by the settings, or back here once its Identity has answered
    players_[name]
        = std::make_unique<MprisPlayer>(bus_, name, owner, options_, artworkLoader_, [this] { scheduleEvaluation(); });
}

void MprisWatcher::removePlayer(const QString& name)
{
    players_.erase(name);
}

const MprisPlayer* MprisWatcher::selectedPlayer(Identity identity) const
{
    const MprisPlayer* best = nullptr;
    for (const auto& [name, player] : players_) {
        if (!player->answered() || identityOfBusName(name) != identity)
            continue;
        const auto rank
            = [](const MprisPlayer& p) { return std::make_pair(p.status() == PlaybackStatus::playing, p.activity()); };
        if (!best || rank(*player) > rank(*best))
            best = player.get();
    }
    return best;
}

bool MprisWatcher::isRunning(Identity identity) const
{
    return std::any_of(players_.begin(), players_.end(),
        [identity](const auto& entry) { return identityOfBusName(entry.first) == identity; });
}

std::vector<platform::RunningApplication> MprisWatcher::runningApplications() const
{
    std::vector<platform::RunningApplication> running;
    if (isRunning(Identity::otherPlayer))
        running.push_back({std::string(platform::kOtherPlayerIdentity)});
    if (isRunning(Identity::spotify))
        running.push_back({std::string(platform::kSpotifyIdentity)});
    return running;
}

platform::UserInfo MprisWatcher::userInfoOf(Identity identity, const MprisPlayer& player) const
{
    platform::UserInfo info;
    const TrackMetadata& track = player.metadata();
    if (track.hasTrack()) {
        const TrackDescription description = describeTrack(track);
        if (description.name)
            info[platform::userinfo::kName] = *description.name;
        if (track.artist)
            info[platform::userinfo::kArtist] = *track.artist;
        if (track.album)
            info[platform::userinfo::kAlbum] = *track.album;
        if (track.lengthMicroseconds)
            info[identity == Identity::spotify ? platform::userinfo::kDuration : platform::userinfo::kTotalTime]
                = static_cast<std::int64_t>(*track.lengthMicroseconds / 1000);
        if (description.streamTitle)
            info[platform::userinfo::kStreamTitle] = *description.streamTitle;
    }
    info[platform::userinfo::kPlayerState] = std::string(stateText(player.status()));
    return info;
}

std::optional<platform::UserInfo> MprisWatcher::currentUserInfo(Identity identity) const
{
    const MprisPlayer* player = selectedPlayer(identity);
    if (!player)
        return std::nullopt;
    return userInfoOf(identity, *player);
}

bool MprisWatcher::settled() const
{
    if (busCallsPending_ > 0 || evaluation_.isActive() || artworkLoader_.pendingCount() > 0
        || admission_.pendingCalls() > 0)
        return false;
    return std::none_of(players_.begin(), players_.end(),
        [](const auto& entry) { return entry.second->pendingCalls() > 0 || entry.second->awaitingArtwork(); });
}

void MprisWatcher::scheduleEvaluation()
{
    // Not restarted by later signals: a steady stream of them still gives a notification every interval.
    if (!evaluation_.isActive())
        evaluation_.start();
}

void MprisWatcher::evaluate()
{
    for (Identity identity : kIdentities)
        evaluateIdentity(identity);
    if (evaluationListener_)
        evaluationListener_();
}

const MprisPlayer* MprisWatcher::shownPlayer() const
{
    return lastPosted_ ? selectedPlayer(*lastPosted_) : nullptr;
}

void MprisWatcher::evaluateIdentity(Identity identity)
{
    const MprisPlayer* player = selectedPlayer(identity);
    const auto posted = posted_.find(identity);
    if (!player) {
        if (isRunning(identity))
            return; // on the bus but not answering yet
        // The identity's last player left while the display showed it: show it stopped, and hand the
        // display to the other identity if that one plays.
        if (posted == posted_.end() || lastPosted_ != identity)
            return;
        platform::UserInfo stopped = posted->second.userInfo;
        if (stopped[platform::userinfo::kPlayerState] == platform::Value(std::string(platform::userinfo::kStopped)))
            return;
        stopped[platform::userinfo::kPlayerState] = std::string(platform::userinfo::kStopped);
        post(identity, std::move(stopped), nullptr, posted->second.hadTrack);
        const Identity other = identity == Identity::otherPlayer ? Identity::spotify : Identity::otherPlayer;
        if (const MprisPlayer* next = selectedPlayer(other); next && next->status() == PlaybackStatus::playing)
            post(other, userInfoOf(other, *next), next->artwork(), next->metadata().hasTrack());
        return;
    }
    platform::UserInfo info = userInfoOf(identity, *player);
    const auto& artwork = player->artwork();
    const bool hasTrack = player->metadata().hasTrack();
    if (posted != posted_.end() && posted->second.userInfo == info && posted->second.artwork == artwork)
        return;
    // Nothing to show yet (Spotify sends empty metadata after start-up until the next track).
    if (!hasTrack && (posted == posted_.end() || !posted->second.hadTrack))
        return;
    // A player found paused at start-up, or arriving paused, does not take the display from another.
    if (player->activity() == 0 && player->status() != PlaybackStatus::playing)
        return;
    if (player->awaitingArtwork())
        return; // its artwork or its deadline asks again
    post(identity, std::move(info), artwork, hasTrack);
}

void MprisWatcher::post(
    Identity identity, platform::UserInfo userInfo, std::shared_ptr<const LoadedArtwork> artwork, bool hasTrack)
{
    posted_[identity] = Posted {userInfo, std::move(artwork), hasTrack};
    lastPosted_ = identity;
    if (center_)
        center_->postNotification(platform::Notification {notificationName(identity), std::move(userInfo)});
}

std::shared_ptr<platform::PlayerScripting> MprisWatcher::playerScripting()
{
    return std::make_shared<MirrorPlayerScripting>(this);
}

std::shared_ptr<platform::Workspace> MprisWatcher::workspace()
{
    return std::make_shared<MirrorWorkspace>(this);
}

} // namespace platform::mpris
