#include "platform/mpris/MprisPlayer.h"
#include "platform/mpris/MprisLogging.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/TrackDescription.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace platform::mpris {

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// MPRIS2's optional play queue: the tracks in order (Tracks) and their metadata (GetTracksMetadata).
const QString kTrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
constexpr const char* kTrackListSignals[] = {"TrackListReplaced", "TrackAdded", "TrackRemoved", "TrackMetadataChanged"};

// Older Spotify clients report 0 as their position all along while they play. A 0 while the clock says
// more than this has gone by is such a report, not a jump back to the start (that comes with Seeked).
constexpr std::int64_t kZeroReportSlackMicroseconds = 1'500'000;
// mpv reports how much of an http stream it has buffered as the length; a length that grew this often on one
// http(s) track is that, not a track's length.
constexpr int kGrowthsOfALiveStream = 2;
// mpv-mpris 0.7.1 (Debian 12) says Stopped for a file that mpv --idle was given after start-up, all the while
// it plays, until it is paused and played once. A Stopped player whose position advanced at its rate this many
// readings in a row plays: one reading more than anything could show by chance.
constexpr int kAdvancesOfAStoppedPlayerThatPlays = 2;
// Readings closer together than this are not compared: their difference is mostly the bus's delay.
constexpr std::int64_t kShortestComparedNanoseconds = 1'000'000'000;

bool isHttp(const Text& url)
{
    if (!url)
        return false;
    const QString scheme = QUrl(QString::fromStdString(*url)).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

namespace {

// Keys and commands reach an MPRIS2 player through its Player interface, on the mirror's own owner.
class MprisControl final : public player::PlayerControl {
public:
    explicit MprisControl(MprisPlayer* player)
        : player_(player)
    {
    }
    void playPause() override { send(QStringLiteral("PlayPause")); }
    void next() override { send(QStringLiteral("Next")); }
    void previous() override { send(QStringLiteral("Previous")); }

private:
    void send(const QString& method)
    {
        if (player_)
            player_->command(method);
    }
    QPointer<MprisPlayer> player_;
};

} // namespace

void MprisPlayer::command(const QString& method)
{
    if (!canControl_) {
        if (!controlRefusalLogged_)
            platform::log("control: " + busName_.toStdString()
                + " says it cannot be controlled (CanControl is false); keys and commands leave it alone");
        controlRefusalLogged_ = true;
        return;
    }
    call(kPlayerInterface, method, {}, [this, method](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ErrorMessage || controlRefusalLogged_)
            return;
        // Once per player: a remote's held key would otherwise write a line per press.
        controlRefusalLogged_ = true;
        platform::log("control: " + busName_.toStdString() + " did not take " + method.toStdString() + " ("
            + escapedLogLine(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString(), 300) + ")");
    });
}

MprisPlayer::MprisPlayer(QDBusConnection bus, QString busName, QString owner, const BackendOptions& options,
    ArtworkLoader& artworkLoader, std::function<void()> changed, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , busName_(std::move(busName))
    , owner_(std::move(owner))
    , options_(options)
    , artworkLoader_(artworkLoader)
    , onChange_(std::move(changed))
    , model_(std::make_shared<player::PlayerModel>())
{
    model_->id = options_.playerIdPrefix + busName_.toStdString();
    model_->awaitingArtwork = [this] { return awaitingArtwork(); };
    model_->identity = identityName(identityOfBusName(busName_).value_or(Identity::otherPlayer));
    // MPRIS2 names the player in its bus name (org.mpris.MediaPlayer2.vlc.instance42): reading Identity would
    // cost a call for a name nothing shows yet.
    model_->displayName = busName_.section(QLatin1Char('.'), 3, 3).toStdString();
    model_->now = options_.clock;
    model_->control = std::make_shared<MprisControl>(this);
    artworkDeadlineTimer_.setSingleShot(true);
    connect(&artworkDeadlineTimer_, &QTimer::timeout, this, [this] { publishChange(); });
    firstAnswerRetry_.setSingleShot(true);
    connect(&firstAnswerRetry_, &QTimer::timeout, this, &MprisPlayer::requestAll);
    positionCheck_.setInterval(options_.positionCheckMs);
    connect(&positionCheck_, &QTimer::timeout, this, &MprisPlayer::requestPosition);

    // Signals are taken from the owner that this mirror was made for, so a name handed to another owner
    // never mixes two players' signals.
    bus_.connect(owner_, kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QDBusMessage)));
    bus_.connect(owner_, kPath, kPlayerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));
    for (const char* name : kTrackListSignals)
        bus_.connect(owner_, kPath, kTrackListInterface, QLatin1String(name), this, SLOT(onTrackListChanged()));
    requestAll();
}

MprisPlayer::~MprisPlayer()
{
    model_->awaitingArtwork = nullptr; // the model may outlive the mirror that answered this
    bus_.disconnect(owner_, kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QDBusMessage)));
    bus_.disconnect(owner_, kPath, kPlayerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));
    for (const char* name : kTrackListSignals)
        bus_.disconnect(owner_, kPath, kTrackListInterface, QLatin1String(name), this, SLOT(onTrackListChanged()));
}

bool MprisPlayer::awaitingArtwork() const
{
    // The timer, not the clock: it stays active until its timeout has been handled, so a waiting track is
    // never taken for settled between its deadline and the evaluation that follows.
    if (!artworkDeadlineTimer_.isActive())
        return false;
    return artworkLoading_ || artworkUrl_.isEmpty();
}

void MprisPlayer::call(const QString& interface, const QString& method, const QVariantList& arguments,
    std::function<void(const QDBusMessage&)> onReply, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(owner_, kPath, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(message, timeoutMs > 0 ? timeoutMs : options_.callTimeoutMs), this);
    ++pendingCalls_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, onReply = std::move(onReply)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            --pendingCalls_;
            onReply(finished->reply());
        });
}

void MprisPlayer::requestAll()
{
    if (getAllPending_)
        return;
    getAllPending_ = true;
    firstAnswerRetry_.stop();
    // A player busy at start-up (or one that is always slow) gets longer each time, up to the bus's own default.
    const int timeoutMs = answered_
        ? options_.callTimeoutMs
        : static_cast<int>(
            std::min<std::int64_t>(std::int64_t {options_.callTimeoutMs} << std::min(firstAnswerFailures_, 4), 25000));
    call(
        kPropertiesInterface, QStringLiteral("GetAll"), {kPlayerInterface},
        [this](const QDBusMessage& reply) {
            getAllPending_ = false;
            QString failure;
            QVariant properties;
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                failure = QStringLiteral("did not answer: %1").arg(reply.errorMessage());
            else if (properties = unwrapDBusValue(reply.arguments().constFirst());
                     properties.metaType().id() != QMetaType::QVariantMap)
                failure = QStringLiteral("answered GetAll with something else");
            if (!failure.isEmpty()) {
                if (firstAnswerFailures_ == 0 || answered_)
                    platform::log(QStringLiteral("player %1 %2").arg(busName_, failure).toStdString());
                else
                    qCDebug(lcMpris) << busName_ << failure;
                if (!answered_)
                    retryFirstAnswer();
                return;
            }
            answered_ = true;
            firstAnswerFailures_ = 0;
            apply(properties.toMap(), true);
            publishChange();
        },
        timeoutMs);
}

void MprisPlayer::retryFirstAnswer()
{
    // Until the first answer the player is not shown, however much it signals: ask again by ourselves, and
    // less often the longer it stays silent.
    const int shift = std::min(firstAnswerFailures_, 5);
    ++firstAnswerFailures_;
    firstAnswerRetry_.start(std::max(1, options_.firstAnswerRetryMs) << shift);
}

void MprisPlayer::requestPosition()
{
    const auto generation = trackGeneration_;
    call(kPropertiesInterface, QStringLiteral("Get"), {kPlayerInterface, QStringLiteral("Position")},
        [this, generation](const QDBusMessage& reply) {
            // A position asked for before a track change belongs to the previous track.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
                || generation != trackGeneration_)
                return;
            if (const auto position = decodeMicroseconds(reply.arguments().constFirst(), busName_, "Position"))
                applyPosition(*position, PositionSource::report);
        });
}

void MprisPlayer::refresh()
{
    if (!answered_ || refreshPending_ || getAllPending_)
        return;
    refreshPending_ = true;
    const auto signalsBefore = signalsSeen_;
    call(kPropertiesInterface, QStringLiteral("GetAll"), {kPlayerInterface},
        [this, signalsBefore](const QDBusMessage& reply) {
            refreshPending_ = false;
            // A signal that came meanwhile is newer than this answer.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
                || signalsSeen_ != signalsBefore)
                return;
            const QVariant properties = unwrapDBusValue(reply.arguments().constFirst());
            if (properties.metaType().id() != QMetaType::QVariantMap)
                return;
            const QVariantMap all = properties.toMap();
            QVariantMap wanted;
            for (const char* name : {"Metadata", "PlaybackStatus", "Rate", "Position"})
                if (const auto found = all.constFind(QLatin1String(name)); found != all.cend())
                    wanted.insert(found.key(), found.value());
            apply(wanted, false);
            publishChange(); // the evaluation posts only what changed
        });
}

void MprisPlayer::onPropertiesChanged(const QDBusMessage& message)
{
    ++signalsSeen_;
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != kPlayerInterface)
        return;
    const QVariant changed = unwrapDBusValue(arguments.at(1));
    if (changed.metaType().id() != QMetaType::QVariantMap) {
        qCDebug(lcMpris) << busName_ << "sent PropertiesChanged without a dictionary - skipped";
        return;
    }
    if (!answered_) {
        // What it tells now is all we know until GetAll answers: kept, and asked for the rest right away.
        requestAll();
    }
    apply(changed.toMap(), false);
    if (arguments.size() >= 3) {
        const QStringList invalidated = unwrapDBusValue(arguments.at(2)).toStringList();
        if (invalidated.contains(QStringLiteral("Metadata")) || invalidated.contains(QStringLiteral("PlaybackStatus")))
            requestAll();
    }
    publishChange();
}

void MprisPlayer::onSeeked(const QDBusMessage& message)
{
    ++signalsSeen_;
    if (message.arguments().isEmpty())
        return;
    if (const auto position = decodeMicroseconds(message.arguments().constFirst(), busName_, "Seeked")) {
        applyPosition(*position, PositionSource::seeked);
        noteActivity();
        publishChange();
    }
}

void MprisPlayer::apply(const QVariantMap& properties, bool fromGetAll)
{
    const std::int64_t now = options_.clock();
    bool trackChanged = false;

    if (const auto found = properties.constFind(QStringLiteral("Metadata")); found != properties.cend()) {
        TrackMetadata metadata = decodeMetadata(found.value(), busName_);
        // The length is no part of a track's identity: a length that changes alone (Chromium while a page's
        // audio loads, VLC correcting itself, mpv buffering a stream) is the same track.
        const bool newTrack
            = fromGetAll || metadata.trackKey() != metadata_.trackKey() || metadata.hasTrack() != metadata_.hasTrack();
        const bool newArtUrl = metadata.artUrl != metadata_.artUrl;
        if (!newTrack) {
            metadata.liveStream = metadata_.liveStream;
            noteLengthChange(metadata_.lengthMicroseconds, metadata.lengthMicroseconds);
            if (lengthGrowths_ >= kGrowthsOfALiveStream && isHttp(metadata.url) && !metadata.liveStream) {
                qCDebug(lcMpris) << busName_ << "has a growing length on an http track - a live stream";
                metadata.liveStream = true;
            }
        } else {
            lengthGrowths_ = 0;
        }
        if (metadata != metadata_ && !fromGetAll)
            noteActivity();
        metadata_ = std::move(metadata);
        model_->clock.setLengthMicroseconds(metadata_.shownLengthMicroseconds().value_or(0));
        if (newTrack) {
            trackChanged = true;
            ++trackGeneration_;
            lastReportMicroseconds_.reset();
            seenAdvancing_ = false;
            lastMoveNanoseconds_ = now;
            stalled_ = false;
            // mpv-mpris moves from track to track of a playlist with the same wrong Stopped: a player seen
            // playing goes on being shown so, and the new track's first reading is what the next one is
            // measured from. Without a track there is nothing that plays.
            stoppedReferenceMicroseconds_.reset();
            if (!metadata_.hasTrack() && movingWhileStopped_) {
                resetStoppedWatch();
                updateClockRunning(now);
                updatePositionCheck();
            }
            model_->clock.anchor(0, now);
            // Give the track's artwork a short moment, so the display does not flash the fallback icon
            // between two signals of one change (several players send the artUrl in a second one). The
            // moment is counted from the first change of a burst, not restarted by each: with tracks changing
            // faster than it, the display would otherwise never be updated.
            if (!artworkDeadlineTimer_.isActive())
                artworkDeadlineTimer_.start(options_.artworkWaitMs);
        }
        if (newTrack || newArtUrl)
            startArtwork();
        if (newTrack)
            requestNext();
    }
    // CanControl: false says the player takes no commands at all (MPRIS2 lets it say so); anything but a
    // boolean leaves it as it was.
    if (const auto found = properties.constFind(QStringLiteral("CanControl"));
        found != properties.cend() && found.value().metaType() == QMetaType::fromType<bool>())
        canControl_ = found.value().toBool();
    if (const auto found = properties.constFind(QStringLiteral("Rate")); found != properties.cend())
        if (const auto rate = decodeRate(found.value(), busName_))
            model_->clock.setRate(*rate, now);
    if (const auto found = properties.constFind(QStringLiteral("PlaybackStatus")); found != properties.cend()) {
        const PlaybackStatus status = decodePlaybackStatus(found.value(), busName_);
        if (status != status_ || fromGetAll) {
            if (status != status_ && !fromGetAll)
                noteActivity();
            status_ = status;
            // A player that says anything anew is given its word again: the stall watch starts over.
            stalled_ = false;
            lastMoveNanoseconds_ = now;
            resetStoppedWatch();
            updateClockRunning(now);
            updatePositionCheck();
            if (!fromGetAll && !properties.contains(QStringLiteral("Position")))
                requestPosition(); // players know where they paused; our count may be a little off
        }
    }
    if (const auto found = properties.constFind(QStringLiteral("Position")); found != properties.cend()) {
        if (const auto position = decodeMicroseconds(found.value(), busName_, "Position"))
            applyPosition(*position, PositionSource::report);
    } else if (trackChanged && !fromGetAll) {
        requestPosition();
    }
}

void MprisPlayer::applyPosition(std::int64_t microseconds, PositionSource source)
{
    const std::int64_t now = options_.clock();
    const bool seeked = source == PositionSource::seeked;
    const bool stallChanged = watchForStall(microseconds, seeked, now);
    if (watchWhileStopped(microseconds, seeked, now) || stallChanged)
        publishChange();
    if (source == PositionSource::report && microseconds == 0 && model_->clock.running()
        && model_->clock.positionMicroseconds(now) > kZeroReportSlackMicroseconds) {
        qCDebug(lcMpris) << busName_ << "reports position 0 while playing - counting on from the track change";
        return;
    }
    model_->clock.anchor(microseconds, now);
}

bool MprisPlayer::watchForStall(std::int64_t microseconds, bool seeked, std::int64_t now)
{
    const bool wasStalled = stalled_;
    const bool moved = seeked || (lastReportMicroseconds_ && microseconds != *lastReportMicroseconds_);
    if (status_ != PlaybackStatus::playing || moved) {
        // A position that was seen to advance on this track is what makes a standing one mean anything:
        // players that report 0 (or any one number) throughout are never stalled by this rule.
        if (status_ == PlaybackStatus::playing && lastReportMicroseconds_ && microseconds > *lastReportMicroseconds_)
            seenAdvancing_ = true;
        lastMoveNanoseconds_ = now;
        stalled_ = false;
    } else if (lastReportMicroseconds_ && seenAdvancing_
        && now - lastMoveNanoseconds_ >= std::int64_t {options_.stallAfterMs} * 1'000'000) {
        stalled_ = true;
    }
    lastReportMicroseconds_ = microseconds;
    if (stalled_ == wasStalled)
        return false;
    platform::log(
        QStringLiteral("player %1 %2")
            .arg(busName_,
                stalled_ ? QStringLiteral("says Playing but its position stands at %1 s: shown paused until it moves")
                               .arg(microseconds / 1'000'000)
                         : QStringLiteral("moves again"))
            .toStdString());
    updateClockRunning(now);
    return true;
}

bool MprisPlayer::watchWhileStopped(std::int64_t microseconds, bool seeked, std::int64_t now)
{
    if (status_ != PlaybackStatus::stopped || !metadata_.hasTrack()) {
        resetStoppedWatch();
        return false;
    }
    const bool wasMoving = movingWhileStopped_;
    if (seeked || !stoppedReferenceMicroseconds_) {
        // A seek moves the position by itself; the first reading of a track has nothing to be compared with.
        stoppedReferenceMicroseconds_ = microseconds;
        stoppedReferenceNanoseconds_ = now;
        return false;
    }
    if (now - stoppedReferenceNanoseconds_ < kShortestComparedNanoseconds)
        return false;
    // About the time that went by at its rate: a position that stands, goes back, reports 0 or jumps is no
    // playing, and ends what the earlier readings had shown.
    const double expected = static_cast<double>(now - stoppedReferenceNanoseconds_) / 1000.0 * model_->clock.rate();
    const std::int64_t advance = microseconds - *stoppedReferenceMicroseconds_;
    const bool atRate = advance > 0 && static_cast<double>(advance) >= expected / 2
        && static_cast<double>(advance) <= expected * 3 / 2;
    stoppedAdvances_ = atRate ? std::min(stoppedAdvances_ + 1, kAdvancesOfAStoppedPlayerThatPlays) : 0;
    movingWhileStopped_ = atRate && (wasMoving || stoppedAdvances_ >= kAdvancesOfAStoppedPlayerThatPlays);
    stoppedReferenceMicroseconds_ = microseconds;
    stoppedReferenceNanoseconds_ = now;
    if (movingWhileStopped_ == wasMoving)
        return false;
    platform::log(
        QStringLiteral("player %1 %2")
            .arg(busName_,
                movingWhileStopped_
                    ? QStringLiteral("says Stopped but its position runs on (at %1 s): shown playing while it moves")
                          .arg(microseconds / 1'000'000)
                    : QStringLiteral("says Stopped and its position no longer runs on: shown stopped"))
            .toStdString());
    updateClockRunning(now);
    updatePositionCheck();
    return true;
}

void MprisPlayer::resetStoppedWatch()
{
    stoppedReferenceMicroseconds_.reset();
    stoppedAdvances_ = 0;
    movingWhileStopped_ = false;
}

void MprisPlayer::noteLengthChange(std::optional<std::int64_t> before, std::optional<std::int64_t> after)
{
    if (before && after && *after > *before)
        ++lengthGrowths_;
}

void MprisPlayer::updateClockRunning(std::int64_t now)
{
    model_->clock.setRunning((status_ == PlaybackStatus::playing && !stalled_) || movingWhileStopped_, now);
}

void MprisPlayer::startArtwork()
{
    ++artworkRequest_;
    artwork_ = nullptr;
    artworkLoading_ = false;
    artworkUrl_.clear();
    // An empty or missing artUrl means no artwork, never the previous track's.
    if (!metadata_.artUrl || metadata_.artUrl->empty())
        return;
    artworkUrl_ = QString::fromStdString(*metadata_.artUrl);
    if (auto hit = artworkLoader_.cached(artworkUrl_)) {
        artwork_ = std::move(*hit);
        return;
    }
    artworkLoading_ = true;
    const auto request = artworkRequest_;
    artworkLoader_.load(artworkUrl_, this, [this, request](std::shared_ptr<const LoadedArtwork> artwork) {
        if (request != artworkRequest_)
            return; // the track moved on meanwhile
        artworkLoading_ = false;
        artwork_ = std::move(artwork);
        publishChange();
    });
}

void MprisPlayer::noteActivity()
{
    activity_ = player::nextActivity();
}

void MprisPlayer::updatePositionCheck()
{
    if ((status_ == PlaybackStatus::playing || movingWhileStopped_) && options_.positionCheckMs > 0)
        positionCheck_.start();
    else
        positionCheck_.stop();
}

void MprisPlayer::publishChange()
{
    model_->known = answered_;
    switch (status()) {
    case PlaybackStatus::playing:
        model_->state = player::PlayState::playing;
        break;
    case PlaybackStatus::paused:
        model_->state = player::PlayState::paused;
        break;
    case PlaybackStatus::stopped:
        model_->state = player::PlayState::stopped;
        break;
    }
    if (metadata_.hasTrack())
        model_->track = nowPlayingOf(busName_, metadata_);
    else
        model_->track.reset();
    model_->artwork = artwork_;
    model_->activity = activity_;
    model_->next = next_;
    onChange_();
}

void MprisPlayer::onTrackListChanged()
{
    ++signalsSeen_;
    requestNext();
}

void MprisPlayer::requestNext()
{
    if (!trackListOffered_)
        return;
    if (nextPending_) {
        nextAgain_ = true; // the answer on its way may be about a list that has changed since
        return;
    }
    nextPending_ = true;
    nextAgain_ = false;
    const std::uint64_t generation = trackGeneration_;
    call(kPropertiesInterface, QStringLiteral("Get"), {kTrackListInterface, QStringLiteral("Tracks")},
        [this, generation](const QDBusMessage& reply) { tracksAnswered(generation, reply); });
}

void MprisPlayer::nextAnswered(std::optional<player::NextTrack> next)
{
    nextPending_ = false;
    if (nextAgain_) {
        requestNext();
        return;
    }
    if (next == next_)
        return;
    next_ = std::move(next);
    publishChange();
}

void MprisPlayer::tracksAnswered(std::uint64_t generation, const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A player without the interface says so once (mpv-mpris, Spotify, browsers): it is not asked again. A
        // timeout or another failure keeps what was known.
        const QString error = reply.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.NoReply")
            && error != QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
            qCDebug(lcMpris) << busName_ << "offers no TrackList:" << error;
            trackListOffered_ = false;
            return nextAnswered(std::nullopt);
        }
        nextPending_ = false;
        return;
    }
    if (generation != trackGeneration_) {
        nextAgain_ = true;
        return nextAnswered(next_);
    }
    QList<QDBusObjectPath> tracks;
    if (!reply.arguments().isEmpty()) {
        const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
        if (value.metaType() == QMetaType::fromType<QDBusArgument>()
            && qvariant_cast<QDBusArgument>(value).currentSignature() == QLatin1String("ao"))
            tracks = qdbus_cast<QList<QDBusObjectPath>>(qvariant_cast<QDBusArgument>(value));
        else
            qCDebug(lcMpris) << busName_ << "sent Tracks that are no list of object paths - skipped";
    }
    // The one after the current track; none at the end of the list (what plays then is the player's rule).
    const QString current = QString::fromStdString(metadata_.trackId.value_or(std::string()));
    qsizetype at = -1;
    for (qsizetype i = 0; i < tracks.size() && at < 0; ++i)
        if (tracks[i].path() == current)
            at = i;
    if (current.isEmpty() || at < 0 || at + 1 >= tracks.size())
        return nextAnswered(std::nullopt);
    const QDBusObjectPath nextId = tracks[at + 1];
    call(kTrackListInterface, QStringLiteral("GetTracksMetadata"),
        {QVariant::fromValue(QList<QDBusObjectPath> {nextId})}, [this, generation, nextId](const QDBusMessage& answer) {
            if (answer.type() == QDBusMessage::ErrorMessage || generation != trackGeneration_
                || answer.arguments().isEmpty()) {
                nextAgain_ = nextAgain_ || generation != trackGeneration_;
                return nextAnswered(answer.type() == QDBusMessage::ErrorMessage ? std::nullopt : next_);
            }
            const QVariant list = answer.arguments().constFirst();
            QList<QVariantMap> entries;
            if (list.metaType() == QMetaType::fromType<QDBusArgument>()
                && qvariant_cast<QDBusArgument>(list).currentSignature() == QLatin1String("aa{sv}"))
                entries = qdbus_cast<QList<QVariantMap>>(qvariant_cast<QDBusArgument>(list));
            // The entry for that track (a player may answer in another order, or leave unknown ones out).
            for (const QVariantMap& entry : entries) {
                const TrackMetadata metadata = decodeMetadata(entry, busName_);
                if (metadata.trackId && QString::fromStdString(*metadata.trackId) != nextId.path())
                    continue;
                if (!metadata.hasTrack())
                    break;
                return nextAnswered(player::NextTrack {
                    metadata.title ? metadata.title : nowPlayingOf(busName_, metadata).name, metadata.artist});
            }
            nextAnswered(std::nullopt);
        });
}

} // namespace platform::mpris
