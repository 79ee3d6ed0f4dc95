// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/MqttFollower.h"
#include "platform/Log.h"
#include "platform/LogLine.h"

#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/PlatformError.h"
#include "platform/PlayerNames.h"

#include "platform/player/ModelNowPlaying.h"

#include "platform/Backends.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <utility>

namespace platform::mqtt {

namespace {

class FollowerNowPlaying final : public player::ModelNowPlaying {
public:
    explicit FollowerNowPlaying(MqttFollower* follower)
        : follower_(follower)
    {
    }
    ~FollowerNowPlaying() override { setChangeListener(nullptr); }
    void setChangeListener(std::function<void()> listener) override
    {
        if (follower_)
            follower_->setChangeListener(std::move(listener));
    }

private:
    const player::PlayerModel* shownPlayer() const override { return follower_ ? follower_->shownPlayer() : nullptr; }

    // The application object owns the follower and may end it first.
    QPointer<MqttFollower> follower_;
};

} // namespace

namespace {

// The follower's keys act on the leader's player: through the room's command topic, as Home Assistant's
// buttons do (not retained: a command is for now, not for whoever connects later).
class ForwardedControl final : public player::PlayerControl {
public:
    ForwardedControl(MqttConnection* connection, std::string topic)
        : connection_(connection)
        , topic_(std::move(topic))
    {
    }
    void playPause() override { send(player::Action::playPause); }
    void next() override { send(player::Action::next); }
    void previous() override { send(player::Action::previous); }

private:
    void send(player::Action action)
    {
        if (connection_)
            connection_->publish(topic_, QByteArray::fromStdString(player::commandPayload(action)), false);
    }
    QPointer<MqttConnection> connection_;
    std::string topic_;
};

} // namespace

MqttFollower::MqttFollower(
    FollowerOptions options, std::shared_ptr<platform::NotificationCenter> center, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , center_(std::move(center))
    , registry_(options_.registry ? options_.registry : std::make_shared<player::PlayerRegistry>())
    , model_(std::make_shared<player::PlayerModel>())
{
    model_->id = "mqtt:" + options_.topics.base;
    model_->displayName = options_.topics.base; // the room the leader publishes in
    model_->now = [wallClock = options_.wallClock] { return wallClock() * 1'000'000; };
    artworkWait_.setSingleShot(true);
    artworkWait_.setInterval(options_.artworkWaitMs);
    connect(&artworkWait_, &QTimer::timeout, this, &MqttFollower::evaluate);
    offlineGrace_.setSingleShot(true);
    offlineGrace_.setInterval(options_.offlineGraceMs);
    connect(&offlineGrace_, &QTimer::timeout, this, &MqttFollower::goIdle);

    ConnectionOptions connection = options_.connection;
    // The status first: a leader gone for good is known before its last track arrives.
    connection.subscriptions
        = {options_.topics.status(), options_.topics.track(), options_.topics.artwork(), options_.topics.lyrics()};
    if (options_.onCommand)
        connection.subscriptions.push_back(options_.topics.command());
    connection.eventTopics = {options_.topics.command()};
    connection.payloadLimit
        = [topics = options_.topics, mostArtwork = options_.mostArtworkBytes](std::string_view topic) -> std::int64_t {
        if (topic == topics.artwork())
            return mostArtwork;
        if (topic == topics.status())
            return kMostStatusBytes;
        if (topic == topics.lyrics())
            return kMostLyricsBytes;
        if (topic == topics.command())
            return kMostCommandBytes;
        return kMostTrackBytes;
    };
    connection_ = std::make_unique<MqttConnection>(
        std::move(connection),
        [this](const std::string& topic, const QByteArray& payload) { onMessage(topic, payload); }, nullptr, this);
    model_->control = std::make_shared<ForwardedControl>(connection_.get(), options_.topics.command());
}

MqttFollower::~MqttFollower()
{
    // The proxies outlive the follower: from then on they answer as if no player ran.
    registry_->remove(model_.get());
}

std::shared_ptr<platform::PlayerScripting> MqttFollower::playerScripting()
{
    return player::scriptingOf(registry_);
}

std::shared_ptr<platform::Workspace> MqttFollower::workspace()
{
    return player::workspaceOf(registry_);
}

std::shared_ptr<platform::NowPlaying> MqttFollower::nowPlaying()
{
    return std::make_shared<FollowerNowPlaying>(this);
}

void MqttFollower::showInModel()
{
    if (!shown_.track) {
        registry_->remove(model_.get());
        if (changeListener_)
            changeListener_();
        return;
    }
    const TrackMessage& message = *shown_.track;
    const player::PlayState state = playStateOf(message.state);
    track::NowPlayingTrack shown = nowPlayingOf(message);
    // The leader's lyrics come as the player's own would: before any file, cache or server of the follower's.
    if (lyrics_ && lyrics_->belongsTo(message) && !lyrics_->lyrics.empty())
        shown.playerLyrics = lyrics_->lyrics;
    if (!model_->known || model_->state != state || model_->track != shown)
        model_->activity = player::nextActivity();
    model_->identity = identityOf(message.player);
    model_->known = true;
    model_->state = state;
    model_->track = std::move(shown);
    // The leader dated its position by the wall clock; the model counts on from there in the same time base.
    const std::int64_t dated = message.positionTimeMs * 1'000'000;
    model_->clock = track::PositionClock {};
    model_->clock.setLengthMicroseconds(message.durationMs.value_or(0) * 1000);
    model_->clock.anchor(std::llround(message.positionSeconds * 1'000'000.0), dated);
    model_->clock.setRate(message.rate, dated);
    model_->clock.setRunning(message.state == TrackMessage::State::playing, dated);
    model_->artwork = shown_.artwork
        ? std::make_shared<const player::Artwork>(player::Artwork {shown_.artworkBytes, shown_.artwork})
        : nullptr;
    registry_->add(model_);
    if (changeListener_)
        changeListener_();
}

void MqttFollower::onMessage(const std::string& topic, const QByteArray& payload)
{
    if (topic == options_.topics.track())
        onTrack(payload);
    else if (topic == options_.topics.artwork())
        onArtwork(payload);
    else if (topic == options_.topics.status())
        onStatus(payload);
    else if (topic == options_.topics.lyrics())
        onLyrics(payload);
    else if (topic == options_.topics.command())
        onCommand(payload);
}

void MqttFollower::onCommand(const QByteArray& payload)
{
    const auto command = commandFrom(options_.topics.command(), payload, commandsRejected_);
    if (!command)
        return;
    // The player's commands are the leader's to act on (this display's own keys sent some of them).
    if (!command->action)
        options_.onCommand(*command);
}

void MqttFollower::reject(const std::string& topic, const std::string& why)
{
    ++messagesRejected_;
    platform::logs::mqtt.warning("mqtt: ignored a message on " + platform::quotedForLog(topic) + ": "
        + platform::quotedForLog(why) + "; what is shown stays");
}

void MqttFollower::onTrack(const QByteArray& payload)
{
    DecodedTrack decoded = decodeTrack(payload);
    if (!decoded.message) {
        reject(options_.topics.track(), decoded.error);
        return;
    }
    track_ = std::move(decoded.message);
    evaluate();
}

void MqttFollower::onArtwork(const QByteArray& payload)
{
    // A cover decoding meanwhile is older than this message, whatever it holds.
    const auto generation = ++artworkGeneration_;
    if (payload.isEmpty()) {
        waitingArtwork_.reset();
        artworkId_.clear();
        artwork_ = {};
        artworkBytes_.clear();
        evaluate();
        return;
    }
    // One decode at a time: a cover that comes meanwhile waits (a newer one replaces it), so a flood of
    // covers makes no queue.
    if (decoding_) {
        waitingArtwork_ = payload;
        return;
    }
    decodeArtwork(generation, payload);
}

void MqttFollower::decodeArtwork(std::uint64_t generation, const QByteArray& payload)
{
    decoding_ = true;
    // Decoding a large cover takes a while: off the GUI thread, with the display's image limits, the result
    // handed back to it. The decoder is taken here, where the backends are installed.
    QPointer<MqttFollower> self(this);
    QThreadPool::globalInstance()->start(
        [self, generation, payload, decoder = platform::installedBackends().imageDecoder] {
            platform::Bytes bytes(payload.begin(), payload.end());
            platform::Image image;
            std::string failure;
            try {
                if (decoder)
                    image = decoder->imageWithData(bytes);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (!image && failure.empty())
                failure = "no image the display can decode";
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, id = artworkIdOf(payload), bytes = std::move(bytes), image = std::move(image),
                    failure = std::move(failure)]() mutable {
                    if (self)
                        self->artworkDecoded(generation, std::move(id), std::move(bytes), std::move(image), failure);
                },
                Qt::QueuedConnection);
        });
}

void MqttFollower::artworkDecoded(
    std::uint64_t generation, std::string id, platform::Bytes bytes, platform::Image image, const std::string& failure)
{
    decoding_ = false;
    if (waitingArtwork_) {
        decodeArtwork(artworkGeneration_, *std::exchange(waitingArtwork_, std::nullopt));
        return; // a newer cover came meanwhile
    }
    if (generation != artworkGeneration_)
        return; // the cover was taken away meanwhile
    if (!image) {
        reject(options_.topics.artwork(), failure);
        return;
    }
    artworkId_ = std::move(id);
    artwork_ = std::move(image);
    artworkBytes_ = std::move(bytes);
    evaluate();
}

void MqttFollower::onStatus(const QByteArray& payload)
{
    if (payload == kOnline) {
        leaderOnline_ = true;
        offlineGrace_.stop();
        evaluate();
    } else if (payload == kOffline) {
        leaderOnline_ = false;
        if (shown_.track && !offlineGrace_.isActive())
            offlineGrace_.start();
    } else if (!payload.isEmpty()) {
        reject(options_.topics.status(), "neither online nor offline");
    }
}

void MqttFollower::onLyrics(const QByteArray& payload)
{
    if (payload.isEmpty()) {
        lyrics_.reset();
    } else {
        DecodedLyrics decoded = decodeLyrics(payload);
        if (!decoded.message) {
            reject(options_.topics.lyrics(), decoded.error);
            return;
        }
        lyrics_ = std::move(decoded.message);
    }
    if (shown_.track)
        showInModel();
}

void MqttFollower::evaluate()
{
    if (!leaderOnline_ || !track_)
        return;
    if (!track_->hasTrack) {
        if (shown_.track)
            goIdle();
        return;
    }
    // A track whose artwork is not in yet waits a moment for it (it comes as a message of its own), so the
    // display does not flash the fallback between the two.
    const std::string wanted = track_->artworkId.value_or("");
    const bool artworkIn = wanted == artworkId_;
    if (!artworkIn && artworkWaitedFor_ != wanted) {
        artworkWaitedFor_ = wanted;
        artworkWait_.start();
    }
    if (!artworkIn && artworkWait_.isActive())
        return;

    shown_.track = track_;
    shown_.artwork = artworkIn ? artwork_ : platform::Image {};
    shown_.artworkBytes = artworkIn ? artworkBytes_ : platform::Bytes {};
    const std::string shownArtwork = artworkIn ? artworkId_ : std::string();
    showInModel();
    platform::UserInfo info = player::userInfoOf(*model_);
    // A message that only moves the position needs no notification: the system reads the position itself.
    if (postedInfo_ == info && postedArtworkId_ == shownArtwork && postedPlayer_ == track_->player)
        return;
    postedInfo_ = info;
    postedArtworkId_ = shownArtwork;
    postedPlayer_ = track_->player;
    ++notificationsPosted_;
    center_->postNotification(platform::Notification {notificationNameOf(track_->player), std::move(info)});
}

void MqttFollower::goIdle()
{
    if (!shown_.track)
        return;
    const TrackMessage::Player player = shown_.track->player;
    shown_ = {};
    showInModel();
    // The players' own notification for "no track": stopped, with nothing else, so that a composition sees every
    // input absent when the leader goes, exactly as when the last player leaves.
    platform::UserInfo idle {{platform::userinfo::kPlayerState, std::string(platform::userinfo::kStopped)}};
    postedInfo_ = idle;
    postedArtworkId_.clear();
    postedPlayer_ = player;
    ++notificationsPosted_;
    center_->postNotification(platform::Notification {notificationNameOf(player), std::move(idle)});
}

} // namespace platform::mqtt
