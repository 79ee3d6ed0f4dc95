// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/MprisLogging.h"
#include "platform/mpris/TrackDescription.h"

#include "platform/Log.h"

#include <QDBusReply>
#include <QDeadlineTimer>

#include <algorithm>

namespace platform::mpris {

namespace {

// The trailing dot is part of the prefix, so cutting off its length leaves the player part:
// "org.mpris.MediaPlayer2.firefox.instance_1_23" becomes "firefox.instance_1_23".
const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
// watchBus and unwatchBus both loop over this list, so a signal added here is subscribed to and
// dropped again alike.
constexpr const char* kTrackListSignals[] = {"TrackListReplaced", "TrackAdded", "TrackRemoved", "TrackMetadataChanged"};

} // namespace

const char* identityName(Identity identity)
{
    return identity == Identity::spotify ? platform::kSpotifyIdentity : platform::kOtherPlayerIdentity;
}

std::optional<Identity> identityOfBusName(const QString& busName)
{
    // The size test turns away the bare prefix with nothing after it, which would otherwise count
    // as another player with an empty name.
    if (!busName.startsWith(kMprisPrefix) || busName.size() == kMprisPrefix.size())
        return std::nullopt;
    // The first part names the player; the rest is an instance suffix (firefox.instance_1_23,
    // chromium.instance1234, spotify.instance42).
    const QString player = busName.mid(kMprisPrefix.size()).section(QLatin1Char('.'), 0, 0);
    if (player == QLatin1String("playerctld"))
        return std::nullopt;
    // The whole first part is compared, case-sensitively: "spotify.instance42" gives "spotify" and
    // matches, while "spotifyx" falls through to the other player.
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
    , presenter_(options_.presenter)
    , artworkLoader_(options_.artwork, this)
    , admission_(
          bus_, options_.players, options_.callTimeoutMs,
          [this](const QString& name, const QString& owner) {
              // Runs when a name that addPlayer left out is admitted later. No owner change comes
              // with it, so the evaluation has to be asked for here.
              addPlayer(name, owner);
              scheduleEvaluation();
          },
          this)
    , reader_(this, signalReaders())
{
    // A presenter named in the options is used as it is and stays its owner's; one made here is a
    // child of this watcher and goes with it.
    if (!presenter_)
        presenter_ = new player::PlayerPresenter(
            registry_, center_, {options_.coalesceMs, options_.lengthOnlyPostMs, options_.idleAfterMs}, this);
    // The interval is kept at 1 ms or more, but the timer starts only for a positive refreshMs:
    // zero or less turns the polling off, and refreshShownPlayer can still be called by hand.
    refresh_.setInterval(std::max(options_.refreshMs, 1));
    connect(&refresh_, &QTimer::timeout, this, &MprisWatcher::refreshShownPlayer);
    if (options_.refreshMs > 0)
        refresh_.start();
    busCheck_.setInterval(std::max(options_.busCheckMs, 10));
    connect(&busCheck_, &QTimer::timeout, this, &MprisWatcher::checkBus);
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &MprisWatcher::reconnect);
    reconnectDelayMs_ = std::max(options_.reconnectFirstMs, 1);
    // Without a connection at the start, neither busCheck_ nor reconnect_ is started, so this
    // watcher stays without players. The substr(4) cuts "the " off the label: "the session bus"
    // gives "no session bus".
    if (!bus_.isConnected()) {
        platform::logs::players.warning("no " + busLabel().substr(4) + ": no player will be seen");
        return;
    }
    watchBus();
}

MprisWatcher::~MprisWatcher()
{
    // The registry may be shared through the options and outlive this watcher, so the models are
    // taken out of it before the mirrors go.
    forgetPlayers();
    if (bus_.isConnected())
        unwatchBus();
    // A connection attempt is short (a local socket and one call), but never leave it running into our memory.
    if (connecting_)
        connecting_->wait(QDeadlineTimer(3000));
    // Only a connection that reconnect made is closed here; the one handed to the constructor is
    // left to whoever made it.
    if (!ownConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(ownConnection_);
}

SignalReaders MprisWatcher::signalReaders()
{
    // These run on the reader's thread: they read the message there and return what the GUI thread does
    // with the result, touching nothing of this watcher's before.
    SignalReaders readers;
    // Each reader has two layers: the outer function runs on the reader's thread, and the function
    // it returns runs on the GUI thread. What passes between them is captured by value, so the two
    // threads share none of it.
    readers.ownerChanged = [this](const QString& name, const QString& oldOwner, const QString& newOwner) -> HandOver {
        return [this, name, oldOwner, newOwner] { onNameOwnerChanged(name, oldOwner, newOwner); };
    };
    readers.propertiesChanged = [this](const QDBusMessage& message) -> HandOver {
        // The captures are evaluated while the inner function is being built, which is still on
        // the reader's thread, so the decoding happens there. The GUI thread gets the finished
        // change and not the message.
        return [this, sender = message.service(),
                   change = readPropertiesChanged(message, reader_.labelOf(message.service()))] {
            deliver(sender, [&](MprisPlayer& player) { player.onPropertiesChanged(change); });
        };
    };
    readers.seeked = [this](const QDBusMessage& message) -> HandOver {
        return [this, sender = message.service(), position = readSeeked(message, reader_.labelOf(message.service()))] {
            deliver(sender, [&](MprisPlayer& player) { player.onSeeked(position); });
        };
    };
    readers.trackListChanged = [this](const QDBusMessage& message) -> HandOver {
        return [this, sender = message.service()] {
            deliver(sender, [](MprisPlayer& player) { player.onTrackListChanged(); });
        };
    };
    return readers;
}

// Runs once from the constructor and again after each successful reconnect. It subscribes on bus_
// as it stands, so a new connection must be stored there first.
void MprisWatcher::watchBus()
{
    busConnected_ = true;
    QObject* inbox = reader_.inbox();
    // Watch first, list second: a player that comes between the two is seen by the watch. The owner changes
    // go through the reader like the players' signals, so the two stay in the order the bus sent them.
    bus_.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), inbox,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    // The players' signals, once for all of them: connecting waits for the bus's own thread, which a player
    // that floods keeps busy, so a player that arrives must not need a connection of its own. Each signal
    // goes to the mirrors of its sender, so a name handed to another owner never mixes two players' signals.
    bus_.connect(QString(), kPlayerPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), {kPlayerInterface},
        QString(), inbox, SLOT(onPropertiesChanged(QDBusMessage)));
    // The empty service name takes the signal from any sender; deliver then picks the mirrors by
    // the message's sender.
    bus_.connect(
        QString(), kPlayerPath, kPlayerInterface, QStringLiteral("Seeked"), inbox, SLOT(onSeeked(QDBusMessage)));
    // All four signals go to one slot and their contents are not read: any of them may change
    // which track comes next.
    for (const char* name : kTrackListSignals)
        bus_.connect(QString(), kPlayerPath, kTrackListInterface, QLatin1String(name), inbox,
            SLOT(onTrackListChanged(QDBusMessage)));
    listNames();
    // Qt tells nobody when a connection ends; asking is cheap.
    busCheck_.start();
}

// Qt finds a subscription by its arguments, so each call here must repeat those in watchBus
// exactly, including the interface argument PropertiesChanged is matched on. A change to one
// function needs the same change in the other.
void MprisWatcher::unwatchBus()
{
    QObject* inbox = reader_.inbox();
    bus_.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), inbox,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    bus_.disconnect(QString(), kPlayerPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
        {kPlayerInterface}, QString(), inbox, SLOT(onPropertiesChanged(QDBusMessage)));
    bus_.disconnect(
        QString(), kPlayerPath, kPlayerInterface, QStringLiteral("Seeked"), inbox, SLOT(onSeeked(QDBusMessage)));
    for (const char* name : kTrackListSignals)
        bus_.disconnect(QString(), kPlayerPath, kTrackListInterface, QLatin1String(name), inbox,
            SLOT(onTrackListChanged(QDBusMessage)));
}

void MprisWatcher::checkBus()
{
    if (bus_.isConnected())
        return;
    // Polling ends with the loss; watchBus starts it again once a new connection is in place.
    busCheck_.stop();
    busConnected_ = false;
    platform::logs::players.warning(busLabel() + " went away: players are shown stopped until it is back");
    // The players did not leave, we lost sight of them: the shown track stays, stopped, and whoever comes
    // back with the bus takes the display as a newcomer.
    presenter_->keepShownStopped([this](const player::PlayerModel& model) { return mirrorOf(model) != nullptr; });
    // Must come after keepShownStopped, whose test goes through mirrorOf: with players_ already
    // empty, no model would be recognised as this watcher's.
    forgetPlayers();
    // An answer to GetNameOwner that still arrives finds no entry and is treated as stale, so it
    // cannot add a player from the lost bus.
    ownerQueries_.clear();
    scheduleEvaluation();
    // Each loss starts again from the first delay, whatever an earlier series of attempts had
    // grown to.
    reconnectDelayMs_ = std::max(options_.reconnectFirstMs, 1);
    reconnect_.start(reconnectDelayMs_);
}

void MprisWatcher::reconnect()
{
    // One attempt at a time: connecting_ is set until the finished handler below has run.
    if (connecting_)
        return;
    // Connecting waits for the bus's answer to Hello: on a worker thread, so a bus that hangs never stalls
    // the display.
    const QString name = QStringLiteral("ravezavo-mpris-%1").arg(++connectionsMade_);
    // The worker writes the connection here and the handler reads it after the thread has
    // finished, so no lock is needed. Both functions hold the pointer, and connectBus is copied,
    // so the worker touches no member of this watcher.
    auto result = std::make_shared<QDBusConnection>(QString());
    auto connectBus = options_.connectBus;
    QThread* attempt = QThread::create([connectBus, name, result] {
        *result = connectBus ? connectBus(name) : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    });
    connecting_ = attempt;
    connect(attempt, &QThread::finished, attempt, &QObject::deleteLater);
    // With this watcher as the context, the handler runs on its thread, where bus_ and the timers
    // may be touched, and is dropped if the watcher is gone.
    connect(attempt, &QThread::finished, this, [this, name, result] {
        connecting_ = nullptr;
        // A failed attempt gives up its connection name and doubles the wait up to the limit. With
        // a first delay of 500 ms and a limit of 4000, the waits are 500, 1000, 2000, 4000 and
        // then 4000 each time.
        if (!result->isConnected()) {
            QDBusConnection::disconnectFromBus(name);
            reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, std::max(options_.reconnectMostMs, 1));
            reconnect_.start(reconnectDelayMs_);
            return;
        }
        // Empty after the first loss, as the lost connection was the caller's; from the second
        // loss on, this closes the one made by the previous reconnect.
        if (!ownConnection_.isEmpty())
            QDBusConnection::disconnectFromBus(ownConnection_);
        ownConnection_ = name;
        bus_ = *result;
        platform::logs::players.notice(busLabel() + " is back: watching for players again");
        watchBus();
    });
    attempt->start();
}

void MprisWatcher::listNames()
{
    const auto message
        = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"));
    // Counted before the call is sent and taken off first thing in the answer, errors included, so
    // callsSettled stays false exactly while the answer is outstanding.
    ++busCallsPending_;
    // The bus's own answers come through the reader too, in order with the owner changes.
    reader_.watch(
        bus_.asyncCall(message, options_.callTimeoutMs), [](const QDBusMessage& answer) { return answer; },
        [this](const QDBusMessage& answer) {
            --busCallsPending_;
            const QDBusReply<QStringList> reply = answer;
            if (!reply.isValid()) {
                platform::logs::players.warning(
                    QStringLiteral("cannot list the bus's names: %1").arg(reply.error().message()).toStdString());
                return;
            }
            // A player whose owner change arrived before this list already has a mirror and needs
            // no question.
            for (const QString& name : reply.value())
                if (identityOfBusName(name) && !players_.count(name))
                    askOwner(name);
        });
}

void MprisWatcher::askOwner(const QString& name)
{
    // The entry must be there before the call goes out, so that onNameOwnerChanged can mark it
    // when the name changes hands meanwhile.
    ownerQueries_[name] = false;
    auto message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
    message << name;
    ++busCallsPending_;
    reader_.watch(
        bus_.asyncCall(message, options_.callTimeoutMs), [](const QDBusMessage& answer) { return answer; },
        [this, name](const QDBusMessage& answer) {
            --busCallsPending_;
            const QDBusReply<QString> reply = answer;
            // An owner change seen meanwhile is newer than this answer.
            const auto query = ownerQueries_.find(name);
            // Stale in two cases: the entry is gone because checkBus cleared the queries, or it is
            // true because an owner change was seen.
            const bool stale = query == ownerQueries_.end() || query->second;
            // Erased before any return, so a failed or stale answer leaves nothing behind for the
            // name.
            if (query != ownerQueries_.end())
                ownerQueries_.erase(query);
            // An error reply is ordinary here, as the name may have left the bus since it was
            // listed.
            if (!reply.isValid() || stale || players_.count(name))
                return;
            addPlayer(name, reply.value());
            scheduleEvaluation();
        });
}

void MprisWatcher::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!identityOfBusName(name))
        return;
    // Marked whether the name comes, goes or changes hands: a late answer could otherwise bring
    // back a player that has just left.
    if (const auto query = ownerQueries_.find(name); query != ownerQueries_.end())
        query->second = true;
    // A hand-over from one owner to another is a player leaving and another arriving under the same name.
    if (!oldOwner.isEmpty())
        removePlayer(name);
    // An empty old owner means the name arrived and an empty new one that it left, so a hand-over
    // is the one case that runs both steps, removal first.
    if (!newOwner.isEmpty())
        addPlayer(name, newOwner);
    scheduleEvaluation();
}

// A signal from a sender without a mirror, such as a player the settings leave out, reaches
// nobody. The function passed in must not remove a mirror, as that would break the loop.
template <typename Deliver> void MprisWatcher::deliver(const QString& sender, Deliver deliver)
{
    for (const auto& [name, player] : players_)
        if (player->owner() == sender)
            deliver(*player);
}

void MprisWatcher::addPlayer(const QString& name, const QString& owner)
{
    // Comes before the admission test, so a name has one mirror at most and an earlier one goes
    // even when the new owner is not admitted.
    removePlayer(name);
    if (!admission_.admits(name, owner))
        return; // left out by the settings, or back here once its Identity has answered
    auto player = std::make_unique<MprisPlayer>(
        bus_, name, owner, options_, artworkLoader_, reader_, [this] { scheduleEvaluation(); });
    reader_.nameOwner(owner, name);
    registry_->add(player->model());
    players_[name] = std::move(player);
}

void MprisWatcher::removePlayer(const QString& name)
{
    // Callers need not check first: a name without a mirror is a no-op.
    const auto found = players_.find(name);
    if (found == players_.end())
        return;
    // A copy, because erasing the entry destroys the mirror that owner() refers into, and the
    // owner is still needed below.
    const QString owner = found->second->owner();
    registry_->remove(found->second->model().get());
    players_.erase(found);
    // One connection can own several player names. If :1.7 owns two and one goes, the other mirror
    // still has that owner, and the reader keeps it until the second is removed.
    if (std::none_of(
            players_.begin(), players_.end(), [&](const auto& entry) { return entry.second->owner() == owner; }))
        reader_.forgetOwner(owner);
}

void MprisWatcher::forgetPlayers()
{
    for (const auto& [name, player] : players_) {
        registry_->remove(player->model().get());
        reader_.forgetOwner(player->owner());
    }
    players_.clear();
}

const MprisPlayer* MprisWatcher::mirrorOf(const player::PlayerModel& model) const
{
    const std::string& prefix = options_.playerIdPrefix;
    // A model's id is the prefix followed by the bus name; an id with another prefix, or one
    // shorter than it, belongs to another source.
    if (model.id.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    const auto found = players_.find(QString::fromStdString(model.id.substr(prefix.size())));
    // The address is compared as well as the name: after a hand-over, the earlier mirror's model
    // has the same id but is not the model of the mirror now in players_.
    return found != players_.end() && found->second->model().get() == &model ? found->second.get() : nullptr;
}

const MprisPlayer* MprisWatcher::selectedPlayer(Identity identity) const
{
    // The registry may hold other sources' models too, so the choice is narrowed to those with a
    // mirror here.
    const auto chosen = registry_->chosen(
        identityName(identity), [this](const player::PlayerModel& model) { return mirrorOf(model) != nullptr; });
    return chosen ? mirrorOf(*chosen) : nullptr;
}

bool MprisWatcher::isRunning(Identity identity) const
{
    // Running means that a mirror exists, whatever its play state, even before its first answer.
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
    return presenter_->currentUserInfo(identityName(identity));
}

bool MprisWatcher::callsSettled() const
{
    // The player check below covers more than calls: pendingCalls also counts merged signals not
    // applied yet, and awaitingArtwork a track whose picture is still due.
    if (busCallsPending_ > 0 || !presenter_->settled() || artworkLoader_.pendingCount() > 0
        || admission_.pendingCalls() > 0)
        return false;
    return std::none_of(players_.begin(), players_.end(),
        [](const auto& entry) { return entry.second->pendingCalls() > 0 || entry.second->awaitingArtwork(); });
}

void MprisWatcher::scheduleEvaluation()
{
    presenter_->changed();
}

const MprisPlayer* MprisWatcher::shownPlayer() const
{
    const auto shown = presenter_->shown();
    // Null also when the display shows a track from another source.
    return shown ? mirrorOf(*shown) : nullptr;
}

void MprisWatcher::setEvaluationListener(std::function<void()> listener)
{
    presenter_->setEvaluationListener(std::move(listener));
}

void MprisWatcher::refreshShownPlayer()
{
    const MprisPlayer* shown = shownPlayer();
    // shownPlayer gives a const pointer, so the loop finds the same mirror in players_ to call
    // refresh on. When nothing of this watcher's is shown, the pointer is null and matches no
    // entry.
    for (const auto& [name, player] : players_)
        if (player.get() == shown)
            player->refresh();
}

std::string MprisWatcher::busLabel() const
{
    // The constructor's warning cuts the first four characters, so both labels must begin with
    // "the ".
    return options_.systemBus ? "the system bus" : "the session bus";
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
