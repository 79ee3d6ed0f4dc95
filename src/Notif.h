// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/CompositionView.h"
#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

#include <memory>
#include <mutex>
#include <optional>

// True when an iTunes of this version reports its playback position as a real number of seconds: 11.0.3
// and later. Each dot-separated component counts as the number it begins with; a component the version does
// not have counts as 0, so "11" and "11.0" are older than 11.0.3. No version text at all counts as old.
bool isNewiTunesVersion(const platform::Text& version);

// The bridge between the players and the composition: it listens for the players' notifications, asks the
// players for their track, artwork and position, and sets the composition's inputs.
//
// Everything runs on the main thread. The accessors are nevertheless atomic: one guard per object, and a
// getter hands out its own copy, so a value once returned stays valid across a later set.
//
// Must be owned by a std::shared_ptr (std::make_shared<Notif>()): the position timer holds the bridge, and
// the notification handlers reach it through a weak reference so that they never keep it alive.
class Notif : public std::enable_shared_from_this<Notif> {
public:
    Notif() = default;
    ~Notif();
    Notif(const Notif&) = delete;
    Notif& operator=(const Notif&) = delete;

    bool isNewiTunes() const { return isNewiTunes_; }
    void setIsNewiTunes(bool isNewiTunes) { isNewiTunes_ = isNewiTunes; }
    std::shared_ptr<platform::NotificationCenter> DNC() const;
    void setDNC(std::shared_ptr<platform::NotificationCenter> center);
    platform::Text lastNotifPlayer() const;
    void setLastNotifPlayer(platform::Text player);
    platform::Image lastImage() const;
    void setLastImage(platform::Image image);
    std::shared_ptr<platform::CompositionView> qc() const;
    void setQc(std::shared_ptr<platform::CompositionView> view);

    // Observes both players' notifications on the default notification center, from any sender.
    void turnOnNotifications();
    // Stops observing, and clears the notifications this application delivered to the user.
    void turnOffNotifications();
    void iTunesNotifications(const platform::Notification& notification);
    // Sets "Position" from the player that last supplied track data; does nothing before one has.
    void updatePlayerPosition();
    void spotifyNotifications(const platform::Notification& notification);
    // Starts the one-second position poll, then publishes the playing player's track, if any.
    void updateInitialStatus();
    // The PNG bytes of lastImage, whichever player supplied it; absent when it cannot be encoded.
    std::optional<platform::Bytes> iTunesArtworkImageData() const;
    // Replaces lastImage with the artwork of iTunes's current track, or with the fallback icon.
    void iTunesArtworkImage();
    // The same as iTunesArtworkImageData, under the name the Spotify side uses.
    std::optional<platform::Bytes> spotifyArtworkImageData() const;
    // Replaces lastImage with the artwork of Spotify's current track, or with the fallback icon.
    void spotifyArtworkImage();

private:
    struct PlayerNotification;

    void handleNotification(const platform::Notification& notification, const PlayerNotification& player);
    void showNoTrack();
    bool publishITunesStatus();
    bool publishSpotifyStatus();
    // The probe's publication of a playing player's track, the same for both players.
    void publishPlayingTrack(const char* playerName, const platform::Text& song, const platform::Text& artist,
        const platform::Text& album, std::int64_t duration, void (Notif::*fetchArtwork)());
    void storeFallbackIcon();
    std::optional<platform::Bytes> artworkImageData() const;
    void setInput(const platform::InputValue& value, const std::string& key);

    bool isNewiTunes_ = false; // a plain byte: only ever touched on the main thread
    std::shared_ptr<platform::NotificationCenter> DNC_;
    platform::Text lastNotifPlayer_;
    platform::Image lastImage_;
    std::shared_ptr<platform::CompositionView> qc_;
    mutable std::mutex accessorGuard_;
};
