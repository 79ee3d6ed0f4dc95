// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mqtt/TrackMessage.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::mqtt {

// The lyrics the leader's display shows, for the track they belong to (named as its track message names it:
// the shown name, the artist, the album), so a follower never shows them with another track. `lyrics` is
// synced LRC or plain text, at most track::kLyricsTextBytes; empty: the leader has none for that track.
struct LyricsMessage {
    Text title;
    Text artist;
    Text album;
    bool synced = false;
    std::string lyrics;

    bool operator==(const LyricsMessage&) const = default;
    // Whether these are the lyrics of the track `message` tells of.
    bool belongsTo(const TrackMessage& message) const;
};

// 64 KiB of lyrics, each byte escaped at worst to six in JSON, and the texts beside them.
inline constexpr std::int64_t kMostLyricsBytes = 6 * 64 * 1024 + kMostTrackBytes;

QByteArray encodeLyrics(const LyricsMessage& message);
struct DecodedLyrics {
    std::optional<LyricsMessage> message;
    std::string error;
};
// Checked like a track message: the version, the types, the lyrics within their cap.
DecodedLyrics decodeLyrics(const QByteArray& payload);

} // namespace platform::mqtt
