// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>

namespace platform::track {

// What one shown text a source sends may carry: far more than any screen shows, far less than what stalls a
// layout (a 16 MB title took seconds per relayout, 200 k combining marks drew a column down the screen; an
// artist and an album of 4,096 characters each still held the GUI thread 40-70 ms at 1080p). Every source of
// track texts (the players, a broker, MPD, Snapcast, Home Assistant) cuts them the same way.
inline constexpr qsizetype kLongestText = 1024;
// What a text nobody is shown may carry (a track's id, its file's address): as long as a path may be, so that
// two ids or two deep paths are never cut to the same text.
inline constexpr qsizetype kLongestUnshownText = 4096;
// Lyrics are longer than any other text a source sends, so they have a cap of their own.
inline constexpr qsizetype kLyricsTextBytes = 64 * 1024;

// `text` cut to kLongestText UTF-16 units, never half a surrogate pair, with runs of combining marks cut back
// and what its shaping costs bounded (ShapingCap.h);
// `source` and `key` for the debug line.
QString cappedText(const QString& text, const QString& source, const char* key);
// Only the length cut, to `longest` UTF-16 units, never half a surrogate pair (for texts nobody is shown, and
// for those cut at a line break afterwards).
QString cappedTo(const QString& text, qsizetype longest, const QString& source, const char* key);

// The text with every run of combining marks beyond the few any script needs (30 on one letter) cut back to
// its first 30: a flood of them stacked on one letter costs the text layout dearly each time it fits a line.
// `dropped`, when given, is how many went. Every shown text gets it, lyrics from any source too.
QString withoutMarkFloods(const QString& text, qsizetype* dropped = nullptr);

} // namespace platform::track
