#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/MprisLogging.h"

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

constexpr Identity kIdentities[] = {Identity::otherPlayer, Identity::spotify};

const platform::Value& valueOf(const platform::UserInfo& info, const char* key)
{
    static const platform::Value absent;
    const auto found = info.find(key);
    return found == info.end() ? absent : found->second;
}

// The two differ in nothing but the track's length.
bool onlyLengthDiffers(const platform::UserInfo& a, const platform::UserInfo& b)
{
    if (a == b)
        return false;
    for (const char* key : {platform::userinfo::kTotalTime, platform::userinfo::kDuration}) {
        platform::UserInfo left = a;
        platform::UserInfo right = b;
        left.erase(key);
        right.erase(key);
        if (left != right)
            continue;
        // The other length key must not be what differs.
        const char* other
            = key == platform::userinfo::kTotalTime ? platform::userinfo::kDuration : platform::userinfo::kTotalTime;
        if (valueOf(a, other) == valueOf(b, other))
            return true;
    }
    return false;
}

bool isPlaying(const platform::UserInfo& info)
{
    return valueOf(info, platform::userinfo::kPlayerState)
        == platform::Value(std::string(platform::userinfo::kPlaying));
}

} // namespace

const char* identityName(Identity identity)
{
    return identity == Identity::spotify ? platform::kSpotifyIdentity : platform::kOtherPlayerIdentity;
}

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
    , registry_(options_.registry ? options_.registry : std::make_shared<player::PlayerRegistry>())
    , artworkLoader_(options_.artwork, this)
    , admission_(
          bus_, options_.players, options_.callTimeoutMs,
          [this](const QString& name, const QString& owner) {
              addPlayer(name, owner);
              scheduleEvaluation();
          },
          this)
{
    sinceStart_.start();
    evaluation_.setSingleShot(true);
    evaluation_.setInterval(options_.coalesceMs);
    connect(&evaluation_, &QTimer::timeout, this, &MprisWatcher::evaluate);
    lengthHold_.setSingleShot(true);
    connect(&lengthHold_, &QTimer::timeout, this, &MprisWatcher::scheduleEvaluation);
    idleAfter_.setSingleShot(true);
    connect(&idleAfter_, &QTimer::timeout, this, &MprisWatcher::handBackToIdle);
    refresh_.setInterval(std::max(options_.refreshMs, 1));
    connect(&refresh_, &QTimer::timeout, this, &MprisWatcher::refreshShownPlayer);
    if (options_.refreshMs > 0)
        refresh_.start();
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
    forgetPlayers();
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
    forgetPlayers();
    ownerQueries_.clear();
    // The players did not leave, we lost sight of them: the shown track stays, stopped, and whoever comes
    // back with the bus takes the display as a newcomer.
    if (lastPosted_) {
        Posted stopped = posted_[*lastPosted_];
        stopped.owner.clear();
        stopped.heldBack.reset();
        stopped.userInfo[platform::userinfo::kPlayerState] = std::string(platform::userinfo::kStopped);
        if (stopped.userInfo != posted_[*lastPosted_].userInfo)
            post(*lastPosted_, std::move(stopped));
        else
            posted_[*lastPosted_].owner.clear();
    }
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
    auto player
        = std::make_unique<MprisPlayer>(bus_, name, owner, options_, artworkLoader_, [this] { scheduleEvaluation(); });
    registry_->add(player->model());
    players_[name] = std::move(player);
}

void MprisWatcher::removePlayer(const QString& name)
{
    const auto found = players_.find(name);
    if (found == players_.end())
        return;
    registry_->remove(found->second->model().get());
    players_.erase(found);
}

void MprisWatcher::forgetPlayers()
{
    for (const auto& [name, player] : players_)
        registry_->remove(player->model().get());
    players_.clear();
}

const MprisPlayer* MprisWatcher::mirrorOf(const player::PlayerModel& model) const
{
    const auto found = players_.find(QString::fromStdString(model.id));
    return found != players_.end() && found->second->model().get() == &model ? found->second.get() : nullptr;
}

const MprisPlayer* MprisWatcher::selectedPlayer(Identity identity) const
{
    const auto chosen = registry_->chosen(
        identityName(identity), [this](const player::PlayerModel& model) { return mirrorOf(model) != nullptr; });
    return chosen ? mirrorOf(*chosen) : nullptr;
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

std::optional<platform::UserInfo> MprisWatcher::currentUserInfo(Identity identity) const
{
    const MprisPlayer* player = selectedPlayer(identity);
    if (!player)
        return std::nullopt;
    return player::userInfoOf(*player->model());
}

bool MprisWatcher::settled() const
{
    if (busCallsPending_ > 0 || evaluation_.isActive() || lengthHold_.isActive() || artworkLoader_.pendingCount() > 0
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
    if (shownPlayerLeft())
        handOverFromLeaver();
    for (Identity identity : kIdentities)
        evaluateIdentity(identity);
    if (evaluationListener_)
        evaluationListener_();
}

const MprisPlayer* MprisWatcher::shownPlayer() const
{
    return lastPosted_ ? selectedPlayer(*lastPosted_) : nullptr;
}

bool MprisWatcher::shownPlayerLeft() const
{
    if (!lastPosted_)
        return false;
    const Posted& shown = posted_.at(*lastPosted_);
    if (!shown.hadTrack || shown.owner.isEmpty())
        return false;
    return std::none_of(
        players_.begin(), players_.end(), [&](const auto& entry) { return entry.second->owner() == shown.owner; });
}

void MprisWatcher::handOverFromLeaver()
{
    // Another player with a track takes the display, even a paused one: a playing one first, then the most
    // recently active. With none, the idle scene: the last track must not stay as if it were paused.
    const MprisPlayer* best = nullptr;
    Identity bestIdentity = *lastPosted_;
    for (Identity identity : kIdentities) {
        const MprisPlayer* candidate = selectedPlayer(identity);
        if (!candidate || !candidate->metadata().hasTrack())
            continue;
        if (!best || player::ranksAbove(*candidate->model(), *best->model())) {
            best = candidate;
            bestIdentity = identity;
        }
    }
    if (best) {
        post(bestIdentity, *best);
        return;
    }
    Posted none;
    none.userInfo[platform::userinfo::kPlayerState] = std::string(platform::userinfo::kStopped);
    post(*lastPosted_, std::move(none));
}

void MprisWatcher::evaluateIdentity(Identity identity)
{
    const MprisPlayer* player = selectedPlayer(identity);
    if (!player)
        return; // none answers yet, or the last one left (evaluate handled that if it was shown)
    const auto posted = posted_.find(identity);
    platform::UserInfo info = player::userInfoOf(*player->model());
    const auto& artwork = player->artwork();
    const bool hasTrack = player->metadata().hasTrack();
    const bool samePlayer = posted != posted_.end() && posted->second.owner == player->owner();
    if (samePlayer) {
        const Posted& last = posted->second;
        if (last.heldBack.value_or(last.userInfo) == info && last.artwork == artwork)
            return;
    }
    if (!hasTrack) {
        // Nothing shown that could be cleared (Spotify sends empty metadata after start-up until the next
        // track; mpv --idle starts with nothing).
        if (posted == posted_.end() || !posted->second.hadTrack)
            return;
        Posted none {info, nullptr, false, player->owner()};
        if (lastPosted_ != identity) {
            posted_[identity] = std::move(none); // not on the display: nothing to take off it
            return;
        }
        // The shown player stopped with nothing loaded, or reached the end of its playlist.
        post(identity, std::move(none));
        return;
    }
    // A player found paused at start-up, or arriving paused, does not take the display from another (one
    // already shown goes on being shown, stalled or paused).
    if (!samePlayer && player->activity() == 0 && player->status() != PlaybackStatus::playing)
        return;
    if (player->awaitingArtwork())
        return; // its artwork or its deadline asks again
    if (samePlayer && !posted->second.heldBack && posted->second.artwork == artwork
        && onlyLengthDiffers(posted->second.userInfo, info)) {
        const qint64 since = sinceStart_.elapsed() - posted->second.postedAtMs;
        if (since < options_.lengthOnlyPostMs) {
            if (!lengthHold_.isActive())
                lengthHold_.start(static_cast<int>(options_.lengthOnlyPostMs - since));
            return;
        }
    }
    post(identity, *player);
}

void MprisWatcher::post(Identity identity, const MprisPlayer& player)
{
    post(identity,
        Posted {player::userInfoOf(*player.model()), player.artwork(), player.metadata().hasTrack(), player.owner()});
}

void MprisWatcher::post(Identity identity, Posted posted)
{
    posted.postedAtMs = sinceStart_.elapsed();
    platform::UserInfo userInfo = posted.userInfo;
    posted_[identity] = std::move(posted);
    lastPosted_ = identity;
    updateIdleTimer();
    if (center_)
        center_->postNotification(platform::Notification {notificationName(identity), std::move(userInfo)});
}

void MprisWatcher::updateIdleTimer()
{
    const Posted& shown = posted_.at(*lastPosted_);
    if (options_.idleAfterMs > 0 && shown.hadTrack && !shown.heldBack && !isPlaying(shown.userInfo)) {
        // QTimer counts in int milliseconds: beyond that is as good as never.
        idleAfter_.start(static_cast<int>(std::min<std::int64_t>(options_.idleAfterMs, 0x7fffffff)));
        return;
    }
    idleAfter_.stop();
}

void MprisWatcher::handBackToIdle()
{
    if (!lastPosted_)
        return;
    const Posted& shown = posted_.at(*lastPosted_);
    if (!shown.hadTrack || shown.heldBack || isPlaying(shown.userInfo))
        return;
    platform::log("nothing has played for a while: the display shows its idle scene until a player plays");
    Posted idle {{}, shown.artwork, false, shown.owner};
    idle.userInfo[platform::userinfo::kPlayerState] = valueOf(shown.userInfo, platform::userinfo::kPlayerState);
    idle.heldBack = shown.userInfo;
    post(*lastPosted_, std::move(idle));
}

void MprisWatcher::refreshShownPlayer()
{
    if (!lastPosted_)
        return;
    const QString& owner = posted_.at(*lastPosted_).owner;
    for (const auto& [name, player] : players_)
        if (!owner.isEmpty() && player->owner() == owner)
            player->refresh();
}

std::shared_ptr<platform::PlayerScripting> MprisWatcher::playerScripting()
{
    return player::scriptingOf(registry_);
}

std::shared_ptr<platform::Workspace> MprisWatcher::workspace()
{
    return player::workspaceOf(registry_);
}

} // namespace platform::mpris
