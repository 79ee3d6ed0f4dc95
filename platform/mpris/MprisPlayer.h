// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/BusReader.h"
#include "platform/mpris/Metadata.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/track/PositionClock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::mpris {

// The mirror of one MPRIS2 player (one bus name): filled by one asynchronous GetAll, then kept current by
// PropertiesChanged and Seeked from the name's owner (which the watcher hands it). Reads never reach the
// player.
class MprisPlayer final : public QObject {
    Q_OBJECT
public:
    // Every answer to it is read by `reader` (which outlives it), in order with the signals.
    MprisPlayer(QDBusConnection bus, QString busName, QString owner, const BackendOptions& options,
        ArtworkLoader& artworkLoader, BusReader& reader, std::function<void()> changed, QObject* parent = nullptr);
    ~MprisPlayer() override;

    const QString& busName() const { return busName_; }
    const QString& owner() const { return owner_; }
    // GetAll has answered: until then nothing is known of the player but its name.
    bool answered() const { return answered_; }
    // What the display is told: paused while the player is stalled (it says Playing, its position stands),
    // playing while it says Stopped but its position runs on.
    PlaybackStatus status() const
    {
        if (stalled_)
            return PlaybackStatus::paused;
        return movingWhileStopped_ ? PlaybackStatus::playing : status_;
    }
    bool stalled() const { return stalled_; }
    const TrackMetadata& metadata() const { return metadata_; }
    std::int64_t positionMicroseconds() const { return model_->positionMicroseconds(); }
    double rate() const { return model_->clock.rate(); }
    // The current track's artwork, when it has been fetched; never an earlier track's.
    const std::shared_ptr<const LoadedArtwork>& artwork() const { return artwork_; }
    // The track changed a moment ago and its artwork is not in yet (bounded by artworkWaitMs).
    bool awaitingArtwork() const;
    // Order of the player's last activity (a track or play-state change, a seek); 0 when none was seen.
    std::uint64_t activity() const { return activity_; }
    int pendingCalls() const { return pendingCalls_ + (applyPending_.isActive() ? 1 : 0); }
    // What the player shows, for the registry: filled from this mirror after every change.
    std::shared_ptr<const player::PlayerModel> model() const { return model_; }
    // Reads Metadata, PlaybackStatus and Position again, for players that change them without a signal;
    // what changed is applied as if signalled. Asynchronous; one at a time.
    void refresh();
    // Calls a method of the player's Player interface (PlayPause, Next, Previous) without waiting; a player
    // that says it takes no commands, or refuses one, is one log line the first time.
    void command(const QString& method);

    // The owner's signals, as the watcher's reader has read them for every player (absent: a signal that
    // told nothing). A burst of PropertiesChanged is merged and applied once, after the ones already waiting
    // have been handed over: a player that floods costs a merge per signal and one update per turn of the
    // event loop, so its newest state shows at once.
    void onPropertiesChanged(const std::optional<PropertiesChange>& change);
    void onSeeked(std::optional<std::int64_t> position);
    void onTrackListChanged();

private:
    void applyPending();
    enum class PositionSource { report, seeked };

    void requestAll();
    void requestPosition();
    // Calls the player; `read` makes something of the reply on the reader's thread (it must touch nothing of
    // this mirror's), `then` gets that here, if the mirror is still there.
    template <typename Read, typename Then>
    void call(const QString& interface, const QString& method, const QVariantList& arguments, Read read, Then then,
        int timeoutMs = 0);
    void retryFirstAnswer();
    void apply(const PlayerProperties& properties, bool fromGetAll);
    void applyPosition(std::int64_t microseconds, PositionSource source);
    // Follows the reported positions of this track while it plays; true when the player became stalled or
    // stopped being so.
    bool watchForStall(std::int64_t microseconds, bool seeked, std::int64_t now);
    // Follows the reported positions of this track while it says Stopped; true when it was taken for playing
    // or stopped being so.
    bool watchWhileStopped(std::int64_t microseconds, bool seeked, std::int64_t now);
    void resetStoppedWatch();
    void noteLengthChange(std::optional<std::int64_t> before, std::optional<std::int64_t> after);
    void updateClockRunning(std::int64_t now);
    void startArtwork();
    void noteActivity();
    void updatePositionCheck();
    // Fills the model from the mirror, then tells the watcher.
    void publishChange();
    // The next track from the TrackList interface, where the player offers it: the track after the current
    // one in Tracks, and its metadata. One question at a time; a change meanwhile asks again.
    void requestNext();
    // What the answer to Get Tracks said of the track after the one asked about.
    struct TracksAnswer {
        QString errorName; // the error's, when it was one
        std::optional<QString> next; // the next track's id, when there is one
    };
    void tracksAnswered(std::uint64_t generation, const TracksAnswer& answer);
    void nextAnswered(std::optional<player::NextTrack> next);

    QDBusConnection bus_;
    const QString busName_;
    const QString owner_;
    const BackendOptions& options_;
    ArtworkLoader& artworkLoader_;
    BusReader& reader_;
    std::function<void()> onChange_;
    std::shared_ptr<player::PlayerModel> model_;

    bool answered_ = false;
    bool getAllPending_ = false;
    int firstAnswerFailures_ = 0;
    QTimer firstAnswerRetry_;
    int pendingCalls_ = 0;
    PlaybackStatus status_ = PlaybackStatus::stopped;
    TrackMetadata metadata_;
    std::uint64_t trackGeneration_ = 0;
    std::uint64_t activity_ = 0;
    bool refreshPending_ = false;
    bool canControl_ = true;
    bool trackListOffered_ = true; // until it answers that it has no such interface
    bool nextPending_ = false;
    bool nextAgain_ = false;
    std::optional<player::NextTrack> next_;
    bool controlRefusalLogged_ = false;
    std::uint64_t signalsSeen_ = 0;
    PlayerProperties pending_; // the properties of the signals not applied yet, the newest value of each
    bool pendingAll_ = false; // one of them invalidated what needs a GetAll
    QTimer applyPending_;

    // Stall watch, for the current track.
    std::optional<std::int64_t> lastReportMicroseconds_;
    std::int64_t lastMoveNanoseconds_ = 0;
    bool seenAdvancing_ = false;
    bool stalled_ = false;
    // Stopped-but-moving watch, for the current track and the current status: the last reading measured
    // from, and how many readings in a row advanced at the player's rate.
    std::optional<std::int64_t> stoppedReferenceMicroseconds_;
    std::int64_t stoppedReferenceNanoseconds_ = 0;
    int stoppedAdvances_ = 0;
    bool movingWhileStopped_ = false;
    // Live-stream watch: how often an http(s) track's length grew.
    int lengthGrowths_ = 0;

    QString artworkUrl_;
    std::uint64_t artworkRequest_ = 0;
    bool artworkLoading_ = false;
    std::shared_ptr<const LoadedArtwork> artwork_;
    QTimer artworkDeadlineTimer_;
    bool waitRanOut_ = false; // the deadline passed and the presenter has not evaluated this player since
    QTimer positionCheck_;
};

} // namespace platform::mpris
