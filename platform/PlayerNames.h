// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

// The names both sides of the player vocabulary speak: the identities the system asks players by, the
// notifications the players' backend posts, and the user-information keys and values those carry. The
// strings are the system's own and must stay exactly as they are.

namespace platform {

// Player identities. On Linux the Spotify identity stands for Spotify and the clients of its service; the
// other one stands for every other MPRIS2 player (the identity string is the one the system matches).
inline constexpr char kSpotifyIdentity[] = "com.spotify.client";
inline constexpr char kOtherPlayerIdentity[] = "com.apple.iTunes";

// The notification each identity's player posts when what it plays changes.
inline constexpr char kSpotifyNotification[] = "com.spotify.client.PlaybackStateChanged";
inline constexpr char kOtherPlayerNotification[] = "com.apple.iTunes.playerInfo";

// The keys of those notifications' user information, and the values of "Player State".
namespace userinfo {
inline constexpr char kName[] = "Name";
inline constexpr char kArtist[] = "Artist";
inline constexpr char kAlbum[] = "Album";
inline constexpr char kTotalTime[] = "Total Time"; // the other player's length, in milliseconds
inline constexpr char kDuration[] = "Duration"; // Spotify's length, in milliseconds
inline constexpr char kStreamTitle[] = "Stream Title";
inline constexpr char kPlayerState[] = "Player State";
inline constexpr char kPlaying[] = "Playing";
inline constexpr char kPaused[] = "Paused";
inline constexpr char kStopped[] = "Stopped";
} // namespace userinfo

} // namespace platform
