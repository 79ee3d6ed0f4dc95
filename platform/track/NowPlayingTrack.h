// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::track {

// The track a player plays, as every part of the program past its source sees it: what the display shows,
// what the lyrics look up, what a leader publishes. Each source decodes its own protocol (MPRIS2 metadata, a
// broker's message) into this once, with its texts already capped.
struct NowPlayingTrack {
    std::string identity; // changes when the track changes (its source says how it tells tracks apart)
    Text name; // what the display shows as the song: the title, else a file name; on a stream, the station
    Text title; // the title as the source sent it, for looking the track up
    Text artist;
    Text album;
    Text streamTitle; // present only while a stream plays: what it plays now
    Text url; // where the track is, when the source says
    Text playerLyrics; // lyrics the source itself sent, synced LRC or plain text
    std::optional<std::int64_t> lengthMicroseconds; // the length shown; none for a live stream

    bool operator==(const NowPlayingTrack&) const = default;
};

} // namespace platform::track
