// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/MprisPlayer.h"
#include "platform/mpris/MprisLogging.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/mpris/TrackDescription.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace platform::mpris {

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// MPRIS2's optional play queue: the tracks in order (Tracks) and their metadata (GetTracksMetadata).
const QString kTrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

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

// What a GetAll answered, read on the reader's thread.
struct AllAnswer {
    QString failure; // why there is nothing to apply, when there is not
    PlayerProperties properties;
};

auto readAll(const QString& player)
{
    return [player](const QDBusMessage& reply) {
        AllAnswer answer;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            answer.failure = QStringLiteral("did not answer: %1").arg(reply.errorMessage());
            return answer;
        }
        const QVariant properties = unwrapDBusValue(reply.arguments().constFirst());
        if (properties.metaType().id() != QMetaType::QVariantMap)
            answer.failure = QStringLiteral("answered GetAll with something else");
        else
            answer.properties = decodeProperties(properties.toMap(), player);
        return answer;
    };
}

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

template <typename Read, typename Then>
void MprisPlayer::call(
    const QString& interface, const QString& method, const QVariantList& arguments, Read read, Then then, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(owner_, kPath, interface, method);
    message.setArguments(arguments);
    ++pendingCalls_;
    reader_.watch(bus_.asyncCall(message, timeoutMs > 0 ? timeoutMs : options_.callTimeoutMs), std::move(read),
        [self = QPointer<MprisPlayer>(this), then = std::move(then)](auto value) {
            if (!self)
                return; // the player left meanwhile
            --self->pendingCalls_;
            then(std::move(value));
        });
}

void MprisPlayer::command(const QString& method)
{
    if (!canControl_) {
        if (!controlRefusalLogged_)
            platform::logs::control.notice("control: " + busName_.toStdString()
                + " says it cannot be controlled (CanControl is false); keys and commands leave it alone");
        controlRefusalLogged_ = true;
        return;
    }
    call(
        kPlayerInterface, method, {},
        [](const QDBusMessage& reply) {
            return reply.type() == QDBusMessage::ErrorMessage ? std::optional<std::string>(
                       reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString())
                                                              : std::nullopt;
        },
        [this, method](const std::optional<std::string>& refusal) {
            if (!refusal || controlRefusalLogged_)
                return;
            // Once per player: a remote's held key would otherwise write a line per press.
            controlRefusalLogged_ = true;
            platform::logs::control.warning("control: " + busName_.toStdString() + " did not take "
                + method.toStdString() + " (" + escapedLogLine(*refusal, 300) + ")");
        });
}

MprisPlayer::MprisPlayer(QDBusConnection bus, QString busName, QString owner, const BackendOptions& options,
    ArtworkLoader& artworkLoader, BusReader& reader, std::function<void()> changed, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , busName_(std::move(busName))
    , owner_(std::move(owner))
    , options_(options)
    , artworkLoader_(artworkLoader)
    , reader_(reader)
    , onChange_(std::move(changed))
    , model_(std::make_shared<player::PlayerModel>())
{
    model_->id = options_.playerIdPrefix + busName_.toStdString();
    // The presenter asks at every evaluation of this player: that is when a wait that ran out has been seen,
    // and the burst it was counted for ends.
    model_->awaitingArtwork = [this] {
        waitRanOut_ = false;
        return awaitingArtwork();
    };
    model_->identity = identityName(identityOfBusName(busName_).value_or(Identity::otherPlayer));
    // MPRIS2 names the player in its bus name (org.mpris.MediaPlayer2.vlc.instance42): reading Identity would
    // cost a call for a name nothing shows yet.
    model_->displayName = busName_.section(QLatin1Char('.'), 3, 3).toStdString();
    model_->now = options_.clock;
    model_->control = std::make_shared<MprisControl>(this);
    artworkDeadlineTimer_.setSingleShot(true);
    connect(&artworkDeadlineTimer_, &QTimer::timeout, this, [this] {
        waitRanOut_ = true;
        publishChange();
    });
    firstAnswerRetry_.setSingleShot(true);
    connect(&firstAnswerRetry_, &QTimer::timeout, this, &MprisPlayer::requestAll);
    positionCheck_.setInterval(options_.positionCheckMs);
    connect(&positionCheck_, &QTimer::timeout, this, &MprisPlayer::requestPosition);
    applyPending_.setSingleShot(true);
    applyPending_.setInterval(0);
    connect(&applyPending_, &QTimer::timeout, this, &MprisPlayer::applyPending);
    requestAll();
}

MprisPlayer::~MprisPlayer()
{
    model_->awaitingArtwork = nullptr; // the model may outlive the mirror that answered this
}

bool MprisPlayer::awaitingArtwork() const
{
    // The timer, not the clock: it stays active until its timeout has been handled, so a waiting track is
    // never taken for settled between its deadline and the evaluation that follows.
    if (!artworkDeadlineTimer_.isActive())
        return false;
    return artworkLoading_ || artworkUrl_.isEmpty();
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
        kPropertiesInterface, QStringLiteral("GetAll"), {kPlayerInterface}, readAll(busName_),
        [this](const AllAnswer& answer) {
            getAllPending_ = false;
            const QString& failure = answer.failure;
            if (!failure.isEmpty()) {
                if (firstAnswerFailures_ == 0 || answered_)
                    platform::logs::players.warning(
                        QStringLiteral("player %1 %2").arg(busName_, failure).toStdString());
                else
                    qCDebug(lcMpris) << busName_ << failure;
                if (!answered_)
                    retryFirstAnswer();
                return;
            }
            answered_ = true;
            firstAnswerFailures_ = 0;
            applyPending(); // the signals read before this answer are older than it
            apply(answer.properties, true);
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
    call(
        kPropertiesInterface, QStringLiteral("Get"), {kPlayerInterface, QStringLiteral("Position")},
        [player = busName_](const QDBusMessage& reply) -> std::optional<std::int64_t> {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return std::nullopt;
            return decodeMicroseconds(reply.arguments().constFirst(), player, "Position");
        },
        [this, generation](std::optional<std::int64_t> position) {
            // A position asked for before a track change belongs to the previous track.
            if (position && generation == trackGeneration_)
                applyPosition(*position, PositionSource::report);
        });
}

void MprisPlayer::refresh()
{
    if (!answered_ || refreshPending_ || getAllPending_)
        return;
    refreshPending_ = true;
    const auto signalsBefore = signalsSeen_;
    call(kPropertiesInterface, QStringLiteral("GetAll"), {kPlayerInterface}, readAll(busName_),
        [this, signalsBefore](AllAnswer answer) {
            refreshPending_ = false;
            // A signal that came meanwhile is newer than this answer.
            if (!answer.failure.isEmpty() || signalsSeen_ != signalsBefore)
                return;
            answer.properties.canControl.reset(); // what the refresh is for: the track, the play state, the clock
            apply(answer.properties, false);
            publishChange(); // the evaluation posts only what changed
        });
}

void MprisPlayer::onPropertiesChanged(const std::optional<PropertiesChange>& change)
{
    ++signalsSeen_;
    if (!change)
        return;
    if (!answered_) {
        // What it tells now is all we know until GetAll answers: kept, and asked for the rest right away.
        requestAll();
    }
    // Later values replace earlier ones. A position told before a new Metadata may be the previous track's:
    // the new track's is asked for, or comes with it.
    pending_.update(change->properties);
    if (change->invalidatesAll)
        pendingAll_ = true;
    if (!applyPending_.isActive())
        applyPending_.start();
}

void MprisPlayer::applyPending()
{
    applyPending_.stop();
    if (pending_.empty() && !pendingAll_)
        return;
    const PlayerProperties changed = std::exchange(pending_, {});
    const bool all = std::exchange(pendingAll_, false);
    if (!changed.empty())
        apply(changed, false);
    if (all)
        requestAll();
    publishChange();
}

void MprisPlayer::onSeeked(std::optional<std::int64_t> position)
{
    ++signalsSeen_;
    applyPending(); // what was signalled before the seek comes first
    if (position) {
        applyPosition(*position, PositionSource::seeked);
        noteActivity();
        publishChange();
    }
}

void MprisPlayer::apply(const PlayerProperties& properties, bool fromGetAll)
{
    const std::int64_t now = options_.clock();
    bool trackChanged = false;

    if (properties.metadata) {
        TrackMetadata metadata = *properties.metadata;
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
            // faster than it, the display would otherwise never be updated. The burst goes on until the
            // presenter has seen its wait run out: the evaluation comes a little after the deadline, and a
            // track changing in between is shown as it is rather than made to wait again.
            if (!artworkDeadlineTimer_.isActive() && !waitRanOut_)
                artworkDeadlineTimer_.start(options_.artworkWaitMs);
        }
        if (newTrack || newArtUrl)
            startArtwork();
        if (newTrack)
            requestNext();
    }
    if (properties.canControl)
        canControl_ = *properties.canControl;
    if (properties.rate)
        model_->clock.setRate(*properties.rate, now);
    if (properties.status) {
        const PlaybackStatus status = *properties.status;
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
            if (!fromGetAll && !properties.position)
                requestPosition(); // players know where they paused; our count may be a little off
        }
    }
    if (properties.position) {
        applyPosition(*properties.position, PositionSource::report);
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
    platform::logs::players.notice(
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
    platform::logs::players.notice(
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
    // The list may be as long as a player cares to make it: only the one entry wanted leaves the reader.
    call(
        kPropertiesInterface, QStringLiteral("Get"), {kTrackListInterface, QStringLiteral("Tracks")},
        [player = busName_, current = QString::fromStdString(metadata_.trackId.value_or(std::string()))](
            const QDBusMessage& reply) {
            TracksAnswer answer;
            if (reply.type() == QDBusMessage::ErrorMessage) {
                answer.errorName = reply.errorName();
                return answer;
            }
            QList<QDBusObjectPath> tracks;
            if (!reply.arguments().isEmpty()) {
                const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
                if (value.metaType() == QMetaType::fromType<QDBusArgument>()
                    && qvariant_cast<QDBusArgument>(value).currentSignature() == QLatin1String("ao"))
                    tracks = qdbus_cast<QList<QDBusObjectPath>>(qvariant_cast<QDBusArgument>(value));
                else
                    qCDebug(lcMpris) << player << "sent Tracks that are no list of object paths - skipped";
            }
            // The one after the current track; none at the end of the list (what plays then is the player's rule).
            qsizetype at = -1;
            for (qsizetype i = 0; i < tracks.size() && at < 0; ++i)
                if (tracks[i].path() == current)
                    at = i;
            if (!current.isEmpty() && at >= 0 && at + 1 < tracks.size())
                answer.next = tracks[at + 1].path();
            return answer;
        },
        [this, generation](const TracksAnswer& answer) { tracksAnswered(generation, answer); });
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

void MprisPlayer::tracksAnswered(std::uint64_t generation, const TracksAnswer& answer)
{
    if (!answer.errorName.isEmpty()) {
        // A player without the interface says so once (mpv-mpris, Spotify, browsers): it is not asked again. A
        // timeout or another failure keeps what was known.
        const QString& error = answer.errorName;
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
    if (!answer.next)
        return nextAnswered(std::nullopt);
    // What the reader makes of the answer: whether it was one, and the next track's title and artist.
    struct NextAnswer {
        bool error = false;
        bool empty = false;
        std::optional<player::NextTrack> next;
    };
    const QString nextId = *answer.next;
    call(
        kTrackListInterface, QStringLiteral("GetTracksMetadata"),
        {QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(nextId)})},
        [player = busName_, nextId](const QDBusMessage& reply) {
            NextAnswer read;
            read.error = reply.type() == QDBusMessage::ErrorMessage;
            read.empty = reply.arguments().isEmpty();
            if (read.error || read.empty)
                return read;
            const QVariant list = reply.arguments().constFirst();
            QList<QVariantMap> entries;
            if (list.metaType() == QMetaType::fromType<QDBusArgument>()
                && qvariant_cast<QDBusArgument>(list).currentSignature() == QLatin1String("aa{sv}"))
                entries = qdbus_cast<QList<QVariantMap>>(qvariant_cast<QDBusArgument>(list));
            // The entry for that track (a player may answer in another order, or leave unknown ones out).
            for (const QVariantMap& entry : entries) {
                const TrackMetadata metadata = decodeMetadata(entry, player);
                if (metadata.trackId && QString::fromStdString(*metadata.trackId) != nextId)
                    continue;
                if (metadata.hasTrack())
                    read.next = player::NextTrack {
                        metadata.title ? metadata.title : nowPlayingOf(player, metadata).name, metadata.artist};
                break;
            }
            return read;
        },
        [this, generation](const NextAnswer& read) {
            if (read.error || generation != trackGeneration_ || read.empty) {
                nextAgain_ = nextAgain_ || generation != trackGeneration_;
                return nextAnswered(read.error ? std::nullopt : next_);
            }
            nextAnswered(read.next);
        });
}

} // namespace platform::mpris
