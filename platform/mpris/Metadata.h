// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <QDBusMessage>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::mpris {

// org.mpris.MediaPlayer2.Player.PlaybackStatus. Anything but the three valid texts counts as stopped.
enum class PlaybackStatus { stopped, paused, playing };

// One track's metadata as a player published it, decoded once. Every field is absent when the player sent
// none, or sent it with a type we cannot read.
struct TrackMetadata {
    std::optional<std::string> trackId; // object path or string; absent for the "NoTrack" path
    Text title;
    Text artist; // a list of artists is joined with ", "; empty entries are dropped
    Text album;
    Text artUrl; // as the player sent it (not yet rewritten)
    Text url;
    std::optional<std::int64_t> lengthMicroseconds; // absent when missing, negative or beyond 100 hours
    // Radio: the title now playing, under a player-specific key.
    Text nowPlaying;
    // xesam:asText: the lyrics, synced LRC or plain text (players differ), at most track::kLyricsTextBytes.
    Text lyricsText;
    // Known to be a live stream although it has a length: set by the player's mirror, never decoded (mpv
    // reports how much of an http stream it has buffered as the length, growing as it plays).
    bool liveStream = false;

    bool operator==(const TrackMetadata&) const = default;

    // Something to show: a title, an artist, an album or an address. Empty metadata (Spotify right after
    // start-up), a trackid alone (a stopped Audacious or Rhythmbox, mpv --idle's "/noplaylist", the
    // "NoTrack" path) or a length alone is no track.
    bool hasTrack() const;
    // The length the display is given: none for a live stream.
    std::optional<std::int64_t> shownLengthMicroseconds() const;
    // What plays on a stream now, when the track is one; absent otherwise.
    Text streamTitle() const;
    // The identity of the track: its trackid where it has one, otherwise what the player shows of it.
    std::string trackKey() const;
};

// The metadata dictionary (a{sv}) of GetAll, PropertiesChanged or Get, in any of the shapes the bus hands it
// over. A value of the wrong type is logged at debug level and skipped; texts are cut to a few thousand
// characters (a few dozen artists), at a character boundary.
TrackMetadata decodeMetadata(const QVariant& metadata, const QString& player);
PlaybackStatus decodePlaybackStatus(const QVariant& value, const QString& player);
// Positions and Seeked arguments, in microseconds: any integer type or a double. Absent for anything else,
// for a negative value (no position is before the start of a track) and for one beyond 100 hours.
std::optional<std::int64_t> decodeMicroseconds(const QVariant& value, const QString& player, const char* what);
// Rate: a positive finite double (some players send an integer); absent otherwise.
std::optional<double> decodeRate(const QVariant& value, const QString& player);

// A D-Bus value as Qt hands it over, with variants and structured arguments opened up.
QVariant unwrapDBusValue(const QVariant& value);

// What the player told of the Player interface's properties (GetAll or PropertiesChanged), decoded: a plain
// value the reader's thread hands to the GUI thread. A property it did not send, or sent unreadable, is absent.
struct PlayerProperties {
    std::optional<TrackMetadata> metadata;
    std::optional<PlaybackStatus> status;
    std::optional<double> rate;
    std::optional<std::int64_t> position;
    std::optional<bool> canControl;

    bool empty() const { return !metadata && !status && !rate && !position && !canControl; }
    // A burst merged: what a later signal told replaces what an earlier one did. A position told before a
    // new Metadata may be the previous track's, so it goes with it.
    void update(PlayerProperties later);
};
PlayerProperties decodeProperties(const QVariantMap& properties, const QString& player);

// One PropertiesChanged of the Player interface, read; absent when it was no such signal.
struct PropertiesChange {
    PlayerProperties properties;
    bool invalidatesAll = false; // it invalidated Metadata or PlaybackStatus: only a GetAll tells them now
};
std::optional<PropertiesChange> readPropertiesChanged(const QDBusMessage& message, const QString& player);
// The position a Seeked signal carried, when it carried a usable one.
std::optional<std::int64_t> readSeeked(const QDBusMessage& message, const QString& player);

} // namespace platform::mpris
