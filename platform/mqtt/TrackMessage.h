// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/player/PlayerModel.h"
#include "platform/track/NowPlayingTrack.h"

#include "platform/Value.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::mqtt {

// The topics of one room under its base topic: the track as JSON, the artwork's bytes, the leader's status,
// the lyrics the leader shows as JSON.
struct Topics {
    std::string base;
    std::string track() const { return base + "/track"; }
    std::string lyrics() const { return base + "/lyrics"; }
    std::string artwork() const { return base + "/artwork"; }
    std::string status() const { return base + "/status"; }
    std::string command() const { return base + "/command"; }
};
inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";

// What a follower takes from each topic: a track is a few texts (each at most the players' cap), the artwork
// is bounded by the image limits the players' artwork has.
inline constexpr std::int64_t kMostTrackBytes = 64 * 1024;
inline constexpr std::int64_t kMostStatusBytes = 64;
// A command is a word and perhaps a scene's name.
inline constexpr std::int64_t kMostCommandBytes = 128;

// One track message: what the leader's display shows, and where the position stood at which wall-clock
// time, so every follower counts it on to the same second.
struct TrackMessage {
    enum class Player { spotify, other };
    enum class State { playing, paused, stopped };

    Player player = Player::other;
    bool hasTrack = false;
    Text title; // the notification's name: the track's, or a stream's station
    Text artist;
    Text album;
    Text streamTitle; // present only while a stream plays
    std::optional<std::int64_t> durationMs;
    State state = State::stopped;
    double positionSeconds = 0;
    std::int64_t positionTimeMs = 0; // milliseconds since the epoch at which positionSeconds was true
    double rate = 1.0;
    std::optional<std::string> artworkId; // the artwork message's id (artworkIdOf); absent: no artwork

    bool operator==(const TrackMessage&) const = default;

    // The position at wall-clock time `nowMs`: counted on while playing, never before 0 or past the end.
    double positionAt(std::int64_t nowMs) const;
};

QByteArray encodeTrack(const TrackMessage& message);

// A room's JSON message: at most `mostBytes`, one object, of `version` ("v"); absent with `error` set otherwise.
std::optional<QJsonObject> versionedObject(
    const QByteArray& payload, std::int64_t mostBytes, int version, std::string& error);

// Parsed with Qt's JSON parser and checked field by field; absent with `error` set when the message is not
// one (wrong shape, wrong types, values out of range). Texts are cut like a player's.
struct DecodedTrack {
    std::optional<TrackMessage> message;
    std::string error;
};
DecodedTrack decodeTrack(const QByteArray& payload);

// The name of an artwork by its bytes: the track message names the artwork it goes with.
std::string artworkIdOf(const QByteArray& bytes);

// The notification a player backend posts for this message (the same keys every source posts).
platform::UserInfo userInfoOf(const TrackMessage& message);
player::PlayState playStateOf(TrackMessage::State state);
const char* notificationNameOf(TrackMessage::Player player);
// The message's track as the rest of the program sees it (the message carries a track, `hasTrack`).
track::NowPlayingTrack nowPlayingOf(const TrackMessage& message);
const char* identityOf(TrackMessage::Player player);

// Milliseconds since the epoch, the clock the leader's positions are dated by.
std::int64_t wallClockMs();

} // namespace platform::mqtt
