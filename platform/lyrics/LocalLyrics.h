// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/lyrics/LrcParser.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace platform::lyrics {

struct LocalLyricsLimits {
    std::int64_t maxLrcBytes = 512 * 1024;
    LyricsLimits parse;
};

// Lyrics found beside or inside a local track, and where they were found ("file", "tags").
struct FoundLyrics {
    Lyrics lyrics;
    QString source;
};

// The local path of a file:// track URL (no host, or localhost), or empty for anything else.
QString localTrackPath(const QString& trackUrl);

// The .lrc file beside a track: /music/song.flac -> /music/song.lrc (a file without a suffix gets one).
QString lrcPathBeside(const QString& trackPath);

// Reads the .lrc beside the track, then the lyrics in its tags (ID3v2 SYLT then USLT, Vorbis and FLAC
// LYRICS / UNSYNCEDLYRICS, MP4 ©lyr); synced lyrics in the tags win over unsynced ones there. Regular files
// only, opened without blocking, the .lrc within its size cap. Blocks on the disk: call off the GUI thread.
std::optional<FoundLyrics> readLocalLyrics(const QString& trackPath, const LocalLyricsLimits& limits);

// The two parts on their own, for tests. Reasons for finding nothing go to the log.
std::optional<Lyrics> readLrcFile(const QString& path, const LocalLyricsLimits& limits);
std::optional<Lyrics> readTagLyrics(const QString& trackPath, const LocalLyricsLimits& limits);

} // namespace platform::lyrics
