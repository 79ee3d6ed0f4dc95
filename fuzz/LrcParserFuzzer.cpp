// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The lyrics parser, fed what a player's xesam:asText, a .lrc file, a tag or a server can hold: any bytes,
// in any encoding, LRC or not.
//
// Input format: a byte that chooses the limits (its low bit: the program's, or small ones that the rest of
// the input can reach), then the lyrics' bytes as they are. The lines and times found are checked against
// what the parser promises its callers: sorted, capped, valid UTF-8 without control characters.

#include "FuzzInput.h"

#include "platform/lyrics/LrcParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using fuzz::FuzzInput;
using platform::lyrics::Lyrics;
using platform::lyrics::LyricsLimits;

// UTF-8 as the composition view takes it: no stray continuation byte, no overlong form, no surrogate.
bool validUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        char32_t point = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

// Shown text: valid UTF-8 and no control character but the line breaks of the whole text.
bool shownText(std::string_view text, bool lineBreaks)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && !(lineBreaks && c == '\n')) || b == 0x7F)
            return false;
    }
    return validUtf8(text);
}

void check(const Lyrics& lyrics, const LyricsLimits& limits)
{
    FUZZ_CHECK(lyrics.text.size() <= limits.maxTextBytes);
    FUZZ_CHECK(shownText(lyrics.text, true));
    FUZZ_CHECK(lyrics.lines.size() <= limits.maxLines);
    FUZZ_CHECK(lyrics.synced || lyrics.lines.empty());
    FUZZ_CHECK(!lyrics.synced || !lyrics.text.empty());
    std::int64_t previous = 0;
    for (const auto& line : lyrics.lines) {
        FUZZ_CHECK(line.startMs >= previous);
        previous = line.startMs;
        FUZZ_CHECK(line.text.size() <= limits.maxLineBytes);
        FUZZ_CHECK(shownText(line.text, false));
        for (const auto& word : line.words) {
            FUZZ_CHECK(word.startMs >= 0);
            FUZZ_CHECK(shownText(word.text, false));
        }
    }
    // The line shown at a time is the last one started by then, for times before, at and after each line.
    const auto count = static_cast<std::ptrdiff_t>(lyrics.lines.size());
    FUZZ_CHECK(platform::lyrics::lineIndexAt(lyrics, -1) == -1);
    for (std::ptrdiff_t i = 0; i < count && i < 64; ++i) {
        const std::int64_t start = lyrics.lines[static_cast<std::size_t>(i)].startMs;
        const std::ptrdiff_t at = platform::lyrics::lineIndexAt(lyrics, start);
        FUZZ_CHECK(at >= i && at < count && lyrics.lines[static_cast<std::size_t>(at)].startMs == start);
        FUZZ_CHECK(platform::lyrics::lineIndexAt(lyrics, start - 1) < i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    LyricsLimits limits;
    if ((input.byte() & 1) != 0)
        limits = {512, 8, 40, 200};
    const std::string_view bytes = input.rest();

    FUZZ_CHECK(validUtf8(platform::lyrics::decodeLyricsText(bytes)));
    const Lyrics lyrics = platform::lyrics::parseLyrics(bytes, limits);
    check(lyrics, limits);
    // Lines that come with their times (a SYLT frame) get the same cleaning and caps.
    if (lyrics.synced)
        check(platform::lyrics::syncedLyrics(lyrics.lines, limits), limits);
    return 0;
}
