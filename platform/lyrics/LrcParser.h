// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

// Lyrics as text: LRC files (synced) and plain text (unsynced), in whatever encoding a file, a tag, a player
// or a server hands them over. Standard C++ only, so that the parser can be fuzzed and tested on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::lyrics {

// One word of an enhanced LRC line (<mm:ss.xx> before it), for a composition that highlights words.
struct TimedWord {
    std::int64_t startMs = 0;
    std::string text;
    bool operator==(const TimedWord&) const = default;
};

struct LyricLine {
    std::int64_t startMs = 0;
    std::string text; // empty: a pause between lines
    std::vector<TimedWord> words; // empty unless the line has word timing
    bool operator==(const LyricLine&) const = default;
};

struct Lyrics {
    bool synced = false;
    std::vector<LyricLine> lines; // synced only: sorted by start time, ties in the order of the file
    std::string text; // the whole text, one line per line (for unsynced lyrics, and for a composition's list)

    bool empty() const { return lines.empty() && text.empty(); }
    bool operator==(const Lyrics&) const = default;
};

// What a parse keeps at most: lyrics come from players, files and servers, and are shown, not stored.
struct LyricsLimits {
    std::size_t maxInputBytes = 1024 * 1024;
    std::size_t maxLines = 5000;
    std::size_t maxLineBytes = 1000;
    std::size_t maxTextBytes = 64 * 1024;
};

// UTF-8 from bytes: a UTF-8 or UTF-16 (LE/BE) byte order mark decides; without one, valid UTF-8 stays as it
// is and anything else is read as Latin-1 (with the Windows code page's letters in 0x80-0x9F, which is what
// such files hold). Invalid sequences become U+FFFD.
std::string decodeLyricsText(std::string_view bytes);

// LRC ([mm:ss.xx] line times, several per line, [offset:], metadata tags, <mm:ss.xx> word times) or, when no
// line has a time, plain text. Lines that are neither are skipped in an LRC file. Control characters are
// dropped; everything is capped by `limits`. Never throws for any input.
Lyrics parseLyrics(std::string_view bytes, const LyricsLimits& limits = {});

// Synced lyrics from lines that come with their times already (an ID3v2 SYLT frame): the same cleaning,
// caps and order as an LRC file gets. Texts are UTF-8.
Lyrics syncedLyrics(std::vector<LyricLine> lines, const LyricsLimits& limits = {});

// The lyrics as text again, to hand them on: synced ones as LRC ([mm:ss.xxx] before each line; word times are
// not kept), unsynced ones as their text. Whole lines only, at most `maxBytes`.
std::string lyricsAsText(const Lyrics& lyrics, std::size_t maxBytes);

// The index of the line showing at `positionMs`: the last line that has started; -1 before the first.
std::ptrdiff_t lineIndexAt(const Lyrics& lyrics, std::int64_t positionMs);

// How much of `line` has been sung at `positionMs`, for a line with word times: the length in bytes of the
// start of line.text up to the end of the last word that has started (0 before the first word).
std::size_t sungLength(const LyricLine& line, std::int64_t positionMs);

// The time of the first word of `line` that starts after `positionMs`, none when no word does.
std::optional<std::int64_t> nextWordStart(const LyricLine& line, std::int64_t positionMs);

} // namespace platform::lyrics
