#include "platform/mqtt/MqttFollower.h"

#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/PlayerNames.h"
#include "platform/settings/SettingsTable.h"

#include <QPointer>

#include <cmath>

namespace platform::mqtt {

namespace {

// The lowest version whose position the system reads as a real number of seconds (as the MPRIS backend).
constexpr const char* kVersion = "11.0.3";

class FollowedArtwork final : public platform::ArtworkSource {
public:
    explicit FollowedArtwork(platform::Bytes bytes)
        : bytes_(std::move(bytes))
    {
    }
    std::optional<platform::Bytes> rawData() const override { return bytes_; }

private:
    platform::Bytes bytes_;
};

class FollowedTrack final : public platform::TrackSource {
public:
    explicit FollowedTrack(const MqttFollower::Shown& shown)
        : track_(*shown.track)
        , image_(shown.artwork)
        , bytes_(shown.artworkBytes)
    {
    }
    Text name() const override { return track_.title; }
    Text artist() const override { return track_.artist; }
    Text album() const override { return track_.album; }
    double realDuration() const override { return static_cast<double>(track_.durationMs.value_or(0)) / 1000.0; }
    std::int64_t integerDuration() const override { return track_.durationMs.value_or(0) / 1000; }
    std::vector<std::shared_ptr<const platform::ArtworkSource>> artworks() const override
    {
        if (!image_)
            return {};
        return {std::make_shared<FollowedArtwork>(bytes_)};
    }
    platform::Image artwork() const override { return image_; }

private:
    TrackMessage track_;
    platform::Image image_;
    platform::Bytes bytes_;
};

class FollowedPlayer final : public platform::PlayerSource {
public:
    FollowedPlayer(QPointer<MqttFollower> follower, std::string identity, std::function<std::int64_t()> clock)
        : follower_(std::move(follower))
        , identity_(std::move(identity))
        , clock_(std::move(clock))
    {
    }
    Text version() const override { return shown() ? Text(kVersion) : std::nullopt; }
    std::uint32_t playerState() const override
    {
        const TrackMessage* track = shown();
        if (!track)
            return 0;
        switch (track->state) {
        case TrackMessage::State::playing:
            return platform::kPlayerStatePlaying;
        case TrackMessage::State::paused:
            return platform::kPlayerStatePaused;
        case TrackMessage::State::stopped:
            break;
        }
        return platform::kPlayerStateStopped;
    }
    std::int64_t integerPlayerPosition() const override
    {
        return static_cast<std::int64_t>(std::floor(realPlayerPosition()));
    }
    double realPlayerPosition() const override
    {
        const TrackMessage* track = shown();
        return track ? track->positionAt(clock_()) : 0.0;
    }
    Text currentStreamTitle() const override
    {
        const TrackMessage* track = shown();
        return track && track->hasTrack ? track->streamTitle : std::nullopt;
    }
    std::shared_ptr<const platform::TrackSource> currentTrack() const override
    {
        const TrackMessage* track = shown();
        if (!track || !track->hasTrack)
            return nullptr;
        return std::make_shared<FollowedTrack>(follower_->shown());
    }

private:
    const TrackMessage* shown() const
    {
        if (!follower_ || !follower_->shown().track || identityOf(follower_->shown().track->player) != identity_)
            return nullptr;
        return &*follower_->shown().track;
    }

    QPointer<MqttFollower> follower_;
    std::string identity_;
    std::function<std::int64_t()> clock_;
};

class FollowedScripting final : public platform::PlayerScripting {
public:
    FollowedScripting(QPointer<MqttFollower> follower, std::function<std::int64_t()> clock)
        : follower_(std::move(follower))
        , clock_(std::move(clock))
    {
    }
    std::shared_ptr<const platform::PlayerSource> playerWithBundleIdentifier(std::string_view identity) override
    {
        if (identity != platform::kSpotifyIdentity && identity != platform::kOtherPlayerIdentity)
            return nullptr;
        return std::make_shared<FollowedPlayer>(follower_, std::string(identity), clock_);
    }

private:
    QPointer<MqttFollower> follower_;
    std::function<std::int64_t()> clock_;
};

class FollowedWorkspace final : public platform::Workspace {
public:
    explicit FollowedWorkspace(QPointer<MqttFollower> follower)
        : follower_(std::move(follower))
    {
    }
    std::vector<platform::RunningApplication> runningApplications() const override
    {
        if (!follower_ || !follower_->shown().track)
            return {};
        return {platform::RunningApplication {std::string(identityOf(follower_->shown().track->player))}};
    }

private:
    QPointer<MqttFollower> follower_;
};

} // namespace

MqttFollower::MqttFollower(
    FollowerOptions options, std::shared_ptr<platform::NotificationCenter> center, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , center_(std::move(center))
{
    artworkWait_.setSingleShot(true);
    artworkWait_.setInterval(options_.artworkWaitMs);
    connect(&artworkWait_, &QTimer::timeout, this, &MqttFollower::evaluate);
    offlineGrace_.setSingleShot(true);
    offlineGrace_.setInterval(options_.offlineGraceMs);
    connect(&offlineGrace_, &QTimer::timeout, this, &MqttFollower::goIdle);

    ConnectionOptions connection = options_.connection;
    // The status first: a leader gone for good is known before its last track arrives.
    connection.subscriptions = {options_.topics.status(), options_.topics.track(), options_.topics.artwork()};
    connection.payloadLimit
        = [topics = options_.topics, mostArtwork = options_.mostArtworkBytes](std::string_view topic) -> std::int64_t {
        if (topic == topics.artwork())
            return mostArtwork;
        if (topic == topics.status())
            return kMostStatusBytes;
        return kMostTrackBytes;
    };
    connection_ = std::make_unique<MqttConnection>(
        std::move(connection),
        [this](const std::string& topic, const QByteArray& payload) { onMessage(topic, payload); }, nullptr, this);
}

MqttFollower::~MqttFollower() = default;

std::shared_ptr<platform::PlayerScripting> MqttFollower::playerScripting()
{
    return std::make_shared<FollowedScripting>(this, options_.wallClock);
}

std::shared_ptr<platform::Workspace> MqttFollower::workspace()
{
    return std::make_shared<FollowedWorkspace>(this);
}

void MqttFollower::onMessage(const std::string& topic, const QByteArray& payload)
{
    if (topic == options_.topics.track())
        onTrack(payload);
    else if (topic == options_.topics.artwork())
        onArtwork(payload);
    else if (topic == options_.topics.status())
        onStatus(payload);
}

void MqttFollower::reject(const std::string& topic, const std::string& why)
{
    ++messagesRejected_;
    platform::logs::mqtt.warning("mqtt: ignored a message on " + platform::settings::quotedForLog(topic) + ": "
        + platform::settings::quotedForLog(why) + "; what is shown stays");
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
    if (payload.isEmpty()) {
        artworkId_.clear();
        artwork_ = {};
        artworkBytes_.clear();
        evaluate();
        return;
    }
    platform::Bytes bytes(payload.begin(), payload.end());
    platform::Image image;
    try {
        image = platform::Image::initWithData(bytes); // with the display's image limits
    } catch (const platform::PlatformError& error) {
        reject(options_.topics.artwork(), error.what());
        return;
    }
    if (!image) {
        reject(options_.topics.artwork(), "no image the display can decode");
        return;
    }
    artworkId_ = artworkIdOf(payload);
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
    platform::UserInfo info = userInfoOf(*track_);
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
    // Empty texts, not absent ones: the scene is idle when it has no song, artist or album to show.
    platform::UserInfo idle {{platform::userinfo::kName, std::string()}, {platform::userinfo::kArtist, std::string()},
        {platform::userinfo::kAlbum, std::string()},
        {platform::userinfo::kPlayerState, std::string(platform::userinfo::kStopped)}};
    postedInfo_ = idle;
    postedArtworkId_.clear();
    postedPlayer_ = player;
    ++notificationsPosted_;
    center_->postNotification(platform::Notification {notificationNameOf(player), std::move(idle)});
}

} // namespace platform::mqtt
