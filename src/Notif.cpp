// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "src/Notif.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/PlayerNames.h"
#include "platform/PlayerScripting.h"
#include "platform/Timer.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Workspace.h"
#include "src/GuardedField.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kITunes = "iTunes";
constexpr const char* kSpotify = "Spotify";
constexpr std::string_view kITunesIdentity = platform::kOtherPlayerIdentity;
constexpr std::string_view kSpotifyIdentity = platform::kSpotifyIdentity;
constexpr const char* kITunesNotification = platform::kOtherPlayerNotification;
constexpr const char* kSpotifyNotification = platform::kSpotifyNotification;
constexpr const char* kFallbackIcon = "icon_128x128.png";
constexpr double kPositionPollInterval = 1.0;

// Truncation toward zero. A player may answer anything, NaN and infinities included: those saturate (NaN
// gives 0) instead of being undefined, as the platform's number conversion does.
std::int64_t wholeSeconds(double seconds)
{
    return platform::longLongValue(platform::Value {seconds});
}

// An absent value reaches the composition as an absent input, never as an empty text or an empty image:
// the composition tells "not supplied" apart from "empty".
platform::InputValue textInput(const platform::Text& text)
{
    return text ? platform::InputValue {*text} : platform::InputValue {};
}

platform::InputValue imageInput(const platform::Image& image)
{
    return image ? platform::InputValue {image} : platform::InputValue {};
}

// A poster's value for a text input, passed on as it came: a text as itself, absent as absent. The inputs
// take texts only, so a value of any other kind (a number where a text belongs) goes as its printed form,
// which is what the composition would show of it anyway.
platform::InputValue posterTextInput(const platform::Value& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return {};
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return platform::textForm(value);
}

const platform::Value& valueFor(const std::optional<platform::UserInfo>& userInfo, const std::string& key)
{
    static const platform::Value absent;
    if (!userInfo)
        return absent;
    const auto found = userInfo->find(key);
    return found == userInfo->end() ? absent : found->second;
}

} // namespace

bool isNewiTunesVersion(const platform::Text& version)
{
    if (!version)
        return false;
    std::vector<std::string_view> components;
    const std::string_view text = *version;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        components.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // A version with fewer components than the rule reads ("11", "11.0") lacks a number for the rule to
    // compare: the missing one counts as 0, which places such a version before 11.0.3.
    const auto number = [&](std::size_t index) -> std::int64_t {
        return index < components.size() ? platform::integerValue(components[index]) : 0;
    };
    const std::int64_t major = number(0);
    if (major > 11)
        return true;
    if (major < 11)
        return false;
    if (number(1) > 0)
        return true;
    return number(2) > 2;
}

// The four points in which the two players' notification handlers differ.
struct Notif::PlayerNotification {
    const char* playerName;
    const char* lengthKey;
    bool logsUserInfo;
    void (Notif::*fetchArtwork)();
};

Notif::~Notif()
{
    // Stop observing before the fields go; a handler that is already queued finds the bridge gone through
    // its weak reference.
    if (DNC_)
        DNC_->removeObserver(this);
}

std::shared_ptr<platform::NotificationCenter> Notif::DNC() const
{
    return copyUnderGuard(accessorGuard_, DNC_);
}

void Notif::setDNC(std::shared_ptr<platform::NotificationCenter> center)
{
    exchangeUnderGuard(accessorGuard_, DNC_, std::move(center));
}

platform::Text Notif::lastNotifPlayer() const
{
    return copyUnderGuard(accessorGuard_, lastNotifPlayer_);
}

void Notif::setLastNotifPlayer(platform::Text player)
{
    exchangeUnderGuard(accessorGuard_, lastNotifPlayer_, std::move(player));
}

platform::Image Notif::lastImage() const
{
    return copyUnderGuard(accessorGuard_, lastImage_);
}

void Notif::setLastImage(platform::Image image)
{
    exchangeUnderGuard(accessorGuard_, lastImage_, std::move(image));
}

std::shared_ptr<platform::CompositionView> Notif::qc() const
{
    return copyUnderGuard(accessorGuard_, qc_);
}

void Notif::setQc(std::shared_ptr<platform::CompositionView> view)
{
    exchangeUnderGuard(accessorGuard_, qc_, std::move(view));
}

void Notif::turnOnNotifications()
{
    // The handlers hold the bridge weakly: the center must not keep it alive, and a bridge being destroyed
    // must not be reached.
    const std::weak_ptr<Notif> bridge = weak_from_this();
    if (bridge.expired())
        throw std::logic_error("Notif must be owned by a std::shared_ptr before it observes notifications");

    exchangeUnderGuard(accessorGuard_, DNC_, platform::NotificationCenter::defaultCenter());
    const auto center = DNC();
    // No sender filter: the players are the only posters of these names, and a handler uses nothing of the
    // notification but its values, which it only copies into the composition's inputs.
    center->addObserver(this, kITunesNotification, [bridge](const platform::Notification& notification) {
        if (const auto self = bridge.lock())
            self->iTunesNotifications(notification);
    });
    center->addObserver(this, kSpotifyNotification, [bridge](const platform::Notification& notification) {
        if (const auto self = bridge.lock())
            self->spotifyNotifications(notification);
    });
}

void Notif::turnOffNotifications()
{
    if (const auto center = DNC())
        center->removeObserver(this);
    platform::UserNotificationCenter::defaultUserNotificationCenter()->removeAllDeliveredNotifications();
}

void Notif::iTunesNotifications(const platform::Notification& notification)
{
    static const PlayerNotification iTunes {kITunes, platform::userinfo::kTotalTime, true, &Notif::iTunesArtworkImage};
    handleNotification(notification, iTunes);
}

void Notif::updatePlayerPosition()
{
    const platform::Text player = lastNotifPlayer();
    if (player == kITunes) {
        const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kITunesIdentity);
        const std::int64_t position
            = isNewiTunes_ ? wholeSeconds(proxy.realPlayerPosition()) : proxy.integerPlayerPosition();
        setInput(position, "Position");
    } else if (player == kSpotify) {
        const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kSpotifyIdentity);
        setInput(wholeSeconds(proxy.realPlayerPosition()), "Position");
    }
}

void Notif::spotifyNotifications(const platform::Notification& notification)
{
    static const PlayerNotification spotify {
        kSpotify, platform::userinfo::kDuration, false, &Notif::spotifyArtworkImage};
    handleNotification(notification, spotify);
}

void Notif::updateInitialStatus()
{
    // The timer holds the bridge as its target; nothing holds the timer, so the poll runs for the life of
    // the program.
    platform::Timer::scheduledTimerWithTimeInterval(
        kPositionPollInterval, shared_from_this(),
        [](platform::Timer& timer) {
            if (const auto target = timer.target())
                std::static_pointer_cast<Notif>(target)->updatePlayerPosition();
        },
        true);

    bool iTunesRunning = false;
    bool spotifyRunning = false;
    for (const auto& application : platform::Workspace::sharedWorkspace()->runningApplications()) {
        if (application.bundleIdentifier == kITunesIdentity)
            iTunesRunning = true;
        else if (application.bundleIdentifier == kSpotifyIdentity)
            spotifyRunning = true;
    }

    if (iTunesRunning && publishITunesStatus())
        return;
    if (spotifyRunning)
        publishSpotifyStatus();
}

std::optional<platform::Bytes> Notif::iTunesArtworkImageData() const
{
    return artworkImageData();
}

void Notif::iTunesArtworkImage()
{
    try {
        const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kITunesIdentity);
        const auto track = proxy.currentTrack();
        const auto artworks = track.artworks();
        if (artworks.empty()) {
            storeFallbackIcon();
            return;
        }
        // Bytes that are no image store absent, not the icon: only a failure leads to the icon.
        setLastImage(platform::Image::initWithData(artworks.back().rawData()));
    } catch (const platform::PlatformError&) {
        // A failure of the handler's own fallback is not caught: it passes to the caller.
        storeFallbackIcon();
    }
}

std::optional<platform::Bytes> Notif::spotifyArtworkImageData() const
{
    return artworkImageData();
}

void Notif::spotifyArtworkImage()
{
    try {
        const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kSpotifyIdentity);
        const auto track = proxy.currentTrack();
        if (!track.artwork()) {
            storeFallbackIcon();
            return;
        }
        // Asked again: the first answer only chooses the branch, and the track may have changed since.
        setLastImage(track.artwork());
    } catch (const platform::PlatformError&) {
        storeFallbackIcon();
    }
}

void Notif::handleNotification(const platform::Notification& notification, const PlayerNotification& player)
{
    const auto& userInfo = notification.userInfo;
    if (player.logsUserInfo)
        platform::log(userInfo ? platform::describe(*userInfo) : std::string("(null)"));

    const platform::Value& name = valueFor(userInfo, platform::userinfo::kName);
    setLastNotifPlayer(std::string(player.playerName));
    if (std::holds_alternative<std::monostate>(name)) {
        showNoTrack();
        return;
    }

    const platform::Value& artistValue = valueFor(userInfo, platform::userinfo::kArtist);
    const platform::Value& albumValue = valueFor(userInfo, platform::userinfo::kAlbum);
    const platform::Value& playerState = valueFor(userInfo, platform::userinfo::kPlayerState);
    const platform::Value& length = valueFor(userInfo, player.lengthKey);

    platform::InputValue song = platform::textForm(name);
    const platform::InputValue artist = posterTextInput(artistValue);
    platform::InputValue album = posterTextInput(albumValue);

    // Any value under "Stream Title", an empty text included, marks a stream; a key whose value is absent
    // holds no value and does not.
    const platform::Value& streamTitle = valueFor(userInfo, platform::userinfo::kStreamTitle);
    if (!std::holds_alternative<std::monostate>(streamTitle)) {
        album = platform::textForm(name);
        song = posterTextInput(streamTitle);
    }

    const auto* stateText = std::get_if<std::string>(&playerState);
    const bool playing = stateText && *stateText == platform::userinfo::kPlaying;
    // Milliseconds to whole seconds; integer division truncates toward zero.
    const std::int64_t duration = platform::longLongValue(length) / 1000;

    setInput(song, "Song");
    setInput(artist, "Artist");
    setInput(album, "Album");
    setInput(duration, "Duration");
    setInput(playing, "State");
    setInput(std::int64_t {0}, "Position");

    (this->*player.fetchArtwork)();
    setInput(imageInput(lastImage()), "Artwork");

    updatePlayerPosition();
}

void Notif::showNoTrack()
{
    // Without a name there is no track (a stopped player, the end of its playlist, one that opened with
    // nothing loaded): showing the name's printed form of nothing, "(null)", as a title would be a plainly
    // wrong picture. Every input becomes absent, so the composition shows its idle scene and counts no
    // track change; the poll goes on asking this player.
    for (const char* key : {"Song", "Artist", "Album", "Duration", "State", "Position", "Artwork"})
        setInput(platform::InputValue {}, key);
}

bool Notif::publishITunesStatus()
{
    const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kITunesIdentity);
    isNewiTunes_ = isNewiTunesVersion(proxy.version());
    if (proxy.playerState() == platform::kPlayerStatePaused)
        return false;
    if (proxy.playerState() == platform::kPlayerStateStopped)
        return false;

    // Each field through a fresh current track, as the player answers at that moment.
    const platform::Text artist = proxy.currentTrack().artist();
    platform::Text album = proxy.currentTrack().album();
    const std::int64_t duration = wholeSeconds(proxy.currentTrack().realDuration());
    platform::Text song = proxy.currentTrack().name();
    if (proxy.currentStreamTitle()) {
        const platform::Text trackName = proxy.currentTrack().name();
        album = platform::textForm(trackName ? platform::Value {*trackName} : platform::Value {});
        song = proxy.currentStreamTitle();
    }

    publishPlayingTrack(kITunes, song, artist, album, duration, &Notif::iTunesArtworkImage);
    return true;
}

bool Notif::publishSpotifyStatus()
{
    const auto proxy = platform::PlayerProxy::applicationWithBundleIdentifier(kSpotifyIdentity);
    if (proxy.playerState() == platform::kPlayerStatePaused)
        return false;
    if (proxy.playerState() == platform::kPlayerStateStopped)
        return false;

    const platform::Text artist = proxy.currentTrack().artist();
    const platform::Text album = proxy.currentTrack().album();
    const std::int64_t duration = proxy.currentTrack().integerDuration();
    const platform::Text song = proxy.currentTrack().name();

    publishPlayingTrack(kSpotify, song, artist, album, duration, &Notif::spotifyArtworkImage);
    return true;
}

void Notif::publishPlayingTrack(const char* playerName, const platform::Text& song, const platform::Text& artist,
    const platform::Text& album, std::int64_t duration, void (Notif::*fetchArtwork)())
{
    setLastNotifPlayer(std::string(playerName));
    setInput(textInput(song), "Song");
    setInput(textInput(artist), "Artist");
    setInput(textInput(album), "Album");
    setInput(duration, "Duration");
    setInput(true, "State");

    (this->*fetchArtwork)();
    setInput(imageInput(lastImage()), "Artwork");
    updatePlayerPosition();
}

void Notif::storeFallbackIcon()
{
    // Looked up every time: the bundle decides whether it caches.
    setLastImage(platform::Bundle::mainBundle()->imageForResource(kFallbackIcon));
}

std::optional<platform::Bytes> Notif::artworkImageData() const
{
    try {
        const auto representations = lastImage().representations();
        if (representations.empty())
            return std::nullopt;
        return representations[0].representationUsingType(platform::BitmapFileType::png);
    } catch (const platform::PlatformError&) {
        return std::nullopt;
    }
}

void Notif::setInput(const platform::InputValue& value, const std::string& key)
{
    // The view's answer is not looked at: an input the composition lacks or refuses is left as it is. Before
    // a view has been given there is nothing to set.
    if (const auto view = qc())
        view->setValueForInputKey(value, key);
}
