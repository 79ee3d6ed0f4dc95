// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LrcParser.h"

#include "platform/Utf8.h"

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <array>
#include <optional>

namespace platform::lyrics {

namespace {

// Stands in for input that cannot be decoded: a byte that fits no UTF-8 sequence, a surrogate
// without its partner, or half a UTF-16 unit at the end.
constexpr char32_t kReplacement = 0xFFFD;
// LRC files carry times below a day; anything larger is a broken tag, not a time.
constexpr std::int64_t kLargestTimeMs = 24LL * 3600 * 1000;
// An offset beyond an hour either way is clamped to the hour, not refused.
constexpr std::int64_t kLargestOffsetMs = 3600LL * 1000;

// The code point at `bytes[i]` and its length, or nullopt for an invalid sequence.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes, std::size_t i)
{
    char32_t codePoint = 0;
    const std::size_t length = platform::decodeUtf8(bytes.substr(i), codePoint);
    if (length == 0)
        return std::nullopt;
    return std::pair {codePoint, length};
}

// Decides in decodeLyricsText between keeping the bytes and reading them as Latin-1, so one bad
// sequence turns the whole text over to Latin-1. Empty input counts as valid.
bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto at = utf8At(bytes, i);
        if (!at)
            return false;
        i += at->second;
    }
    return true;
}

// Good sequences are copied as they are. The result can outgrow the input, since U+FFFD takes
// three bytes in place of one.
std::string repairedUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto at = utf8At(bytes, i)) {
            out.append(bytes.substr(i, at->second));
            i += at->second;
        } else {
            platform::appendUtf8(out, kReplacement);
            // Steps over one byte only, so decoding picks up again at the next good start: "a",
            // 0xFF, "b" gives "a", U+FFFD, "b".
            ++i;
        }
    }
    return out;
}

// Expects the byte order mark to be gone already; the caller reads the byte order from it.
std::string fromUtf16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unitAt = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        // i + 3 must be inside the input for the second unit to be complete. A high surrogate at
        // the very end falls through and becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                platform::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this passes all four bytes of the pair.
                i += 2;
                continue;
            }
        }
        // A lone surrogate has no UTF-8 form. Only that unit is used up, so the one after it is
        // still read for itself.
        platform::appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    if (bytes.size() % 2 != 0)
        platform::appendUtf8(out, kReplacement);
    return out;
}

std::string fromLatin1(std::string_view bytes)
{
    // 0x80-0x9F as the Windows code page has them; the five it leaves unassigned become U+FFFD.
    static constexpr std::array<char16_t, 32> kHigh {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char raw : bytes) {
        const auto b = static_cast<unsigned char>(raw);
        platform::appendUtf8(out, b >= 0x80 && b < 0xA0 ? char32_t {kHigh[b - 0x80]} : char32_t {b});
    }
    return out;
}

// At most `limit` bytes of UTF-8 text, cut at a character boundary.
void truncateUtf8(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    std::size_t cut = limit;
    // text[cut] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut would
    // split a character, so it moves back to the lead byte: a two-byte character with a limit of 1
    // goes entirely.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Shown text: control characters dropped (a tab is a space), blanks at the ends trimmed, capped.
std::string cleanLine(std::string_view text, std::size_t limit)
{
    std::string out;
    out.reserve(std::min(text.size(), limit));
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t')
            out += ' ';
        else if (b >= 0x20 && b != 0x7F)
            out += c;
    }
    out = std::string(trimmed(out));
    truncateUtf8(out, limit);
    return out;
}

// Takes plain digits only: a sign, a blank or an empty text gives nullopt. The cap on the length
// is what keeps the value from overflowing, so keep maxDigits well below 19.
std::optional<std::int64_t> digits(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// mm:ss, mm:ss.x, mm:ss.xx, mm:ss.xxx, and mm:ss:xx as some editors write it; minutes may pass 99.
std::optional<std::int64_t> parseTimestamp(std::string_view text)
{
    text = trimmed(text);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto minutes = digits(text.substr(0, colon), 5);
    std::string_view rest = text.substr(colon + 1);
    const auto separator = rest.find_first_of(".:");
    // Without a separator, substr takes the whole rest, so "01:02" needs no case of its own.
    const auto seconds = digits(rest.substr(0, separator), 2);
    if (!minutes || !seconds || *seconds >= 60)
        return std::nullopt;
    std::int64_t milliseconds = 0;
    if (separator != std::string_view::npos) {
        const std::string_view fraction = rest.substr(separator + 1);
        // A separator with nothing behind it ("01:02.") is refused here, because digits takes no
        // empty text.
        const auto value = digits(fraction, 3);
        if (!value)
            return std::nullopt;
        // The number of digits sets the scale: ".5" is 500 ms, ".05" is 50 ms and ".005" is 5 ms.
        milliseconds = fraction.size() == 1 ? *value * 100 : fraction.size() == 2 ? *value * 10 : *value;
    }
    // "01:02.50" gives (1 * 60 + 2) * 1000 + 500 = 62500. Exactly 24 hours still passes the check
    // below.
    const std::int64_t total = (*minutes * 60 + *seconds) * 1000 + milliseconds;
    if (total > kLargestTimeMs)
        return std::nullopt;
    return total;
}

// [key:value] with a key of letters: ar, ti, al, by, offset, length, re, ve, ...
struct Tag {
    std::string_view key;
    std::string_view value;
};

std::optional<Tag> parseTag(std::string_view inside)
{
    const auto colon = inside.find(':');
    // An empty key needs its own check, since all_of is true for an empty range.
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = inside.substr(0, colon);
    if (!std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
        return std::nullopt;
    return Tag {key, inside.substr(colon + 1)};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// The tags that describe the file rather than sing: a plain text drops them too.
bool isMetadataKey(std::string_view key)
{
    for (const char* known : {"ar", "ti", "al", "au", "by", "re", "ve", "id", "la", "lr", "length", "offset", "tool",
             "encoding", "sign", "qq", "total", "kana"})
        if (equalsIgnoringCase(key, known))
            return true;
    return false;
}

std::optional<std::int64_t> parseOffset(std::string_view value)
{
    value = trimmed(value);
    bool negative = false;
    // The sign is taken off by hand because digits accepts none; a blank between sign and number
    // makes the value invalid.
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    const auto magnitude = digits(value, 9);
    if (!magnitude)
        return std::nullopt;
    return std::clamp<std::int64_t>(negative ? -*magnitude : *magnitude, -kLargestOffsetMs, kLargestOffsetMs);
}

// What parseLine found in one line. Several times mean that the same text is sung at each of them,
// as in [00:10.00][00:50.00]Chorus.
struct ParsedLine {
    std::vector<std::int64_t> times;
    bool metadata = false;
    std::string_view text; // after the leading tags
};

// Eats the tags at the front of the line, one bracket per round, and leaves the rest as text.
// `offset` is shared by the lines of a file: the last valid one wins, and a malformed one leaves
// the earlier value standing. The text is a view into `line`.
ParsedLine parseLine(std::string_view line, std::optional<std::int64_t>& offset)
{
    ParsedLine parsed;
    std::string_view rest = trimmed(line);
    while (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            break;
        const std::string_view inside = rest.substr(1, close - 1);
        if (const auto time = parseTimestamp(inside)) {
            parsed.times.push_back(*time);
        } else if (const auto tag = parseTag(inside); tag && isMetadataKey(tag->key)) {
            parsed.metadata = true;
            if (equalsIgnoringCase(tag->key, "offset"))
                if (const auto value = parseOffset(tag->value))
                    offset = *value;
        } else {
            break; // "[Chorus]" and the like are text
        }
        rest = rest.substr(close + 1);
    }
    parsed.text = rest;
    return parsed;
}

// A timed line's text, with the <mm:ss.xx> word times taken out of it and kept beside it.
LyricLine timedLine(std::int64_t startMs, std::string_view text, std::size_t lineLimit)
{
    LyricLine line;
    line.startMs = startMs;
    std::string joined;
    std::optional<std::int64_t> wordStart;
    std::string word;
    const auto endWord = [&] {
        // Text before the first word time has no start and stays out of the words, though it is in
        // the line's text. A time with only blanks after it, such as one closing the line, adds no
        // word either.
        if (wordStart && !cleanLine(word, lineLimit).empty())
            line.words.push_back({*wordStart, cleanLine(word, lineLimit)});
        word.clear();
    };
    while (!text.empty()) {
        if (text.front() == '<') {
            const auto close = text.find('>');
            if (close != std::string_view::npos) {
                if (const auto time = parseTimestamp(text.substr(1, close - 1))) {
                    // The collected word belongs to the previous time, so it must be stored before
                    // wordStart changes. "<00:01.00>Hel<00:01.50>lo" gives "Hel" at 1000, "lo" at
                    // 1500 and the line text "Hello".
                    endWord();
                    wordStart = *time;
                    text.remove_prefix(close + 1);
                    continue;
                }
            }
        }
        // A "<" that opens no valid time lands here too and is kept as text.
        word += text.front();
        joined += text.front();
        text.remove_prefix(1);
    }
    endWord();
    line.text = cleanLine(joined, lineLimit);
    // The byte limit of a line also bounds its number of words. Past it the line loses all its
    // word times but keeps its text.
    if (line.words.size() > lineLimit)
        line.words.clear();
    return line;
}

// Ends a line at "\n", "\r" or "\r\n". Empty lines between breaks are kept, but a break at the
// very end adds none. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The whole text from lines: blank lines at the ends dropped, runs of them kept as one, capped.
std::string joinText(const std::vector<std::string>& lines, std::size_t limit)
{
    std::string text;
    bool pendingBlank = false;
    for (const auto& line : lines) {
        if (line.empty()) {
            // Set only once there is text, so blank lines at the start vanish. Those at the end
            // stay pending and are never written.
            pendingBlank = !text.empty();
            continue;
        }
        if (!text.empty())
            text += pendingBlank ? "\n\n" : "\n";
        pendingBlank = false;
        text += line;
        if (text.size() >= limit)
            break;
    }
    truncateUtf8(text, limit);
    return text;
}

} // namespace

std::string decodeLyricsText(std::string_view bytes)
{
    // The marks come first: 0xFF and 0xFE never occur in valid UTF-8, so UTF-16 would otherwise be
    // read as Latin-1. With the UTF-8 mark present, bad bytes are repaired and Latin-1 is not
    // tried.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return repairedUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return fromUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return fromUtf16(bytes.substr(2), true);
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return fromLatin1(bytes);
}

Lyrics syncedLyrics(std::vector<LyricLine> lines, const LyricsLimits& limits)
{
    for (auto& line : lines) {
        line.startMs = std::clamp<std::int64_t>(line.startMs, 0, kLargestTimeMs);
        // Repair comes before cleaning, because cleanLine lets bytes from 0x80 up through
        // unchecked and its cut relies on sound UTF-8.
        line.text = cleanLine(repairedUtf8(line.text), limits.maxLineBytes);
    }
    // Runs after the clamp, which can change start times, and before the cap, so the earliest
    // lines are the ones kept. It is stable so that lines with the same time keep their order.
    std::stable_sort(
        lines.begin(), lines.end(), [](const LyricLine& a, const LyricLine& b) { return a.startMs < b.startMs; });
    if (lines.size() > limits.maxLines)
        lines.resize(limits.maxLines);
    Lyrics lyrics;
    if (lines.empty())
        return lyrics;
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const auto& line : lines)
        texts.push_back(line.text);
    // Runs of pauses shrink to one blank line in this text, while `lines` keeps each pause with
    // its time.
    lyrics.text = joinText(texts, limits.maxTextBytes);
    // Times and nothing to sing: no lyrics.
    if (lyrics.text.empty())
        return {};
    lyrics.synced = true;
    lyrics.lines = std::move(lines);
    return lyrics;
}

// Gathers timed and plain lines side by side, because only the end of the input shows whether any
// line had a time. One timed line is enough for the plain ones to be dropped.
Lyrics parseLyrics(std::string_view bytes, const LyricsLimits& limits)
{
    const std::string text = decodeLyricsText(bytes.substr(0, std::min(bytes.size(), limits.maxInputBytes)));
    std::optional<std::int64_t> offset;
    std::vector<LyricLine> timed;
    std::vector<std::string> plain;
    for (const std::string_view raw : splitLines(text)) {
        const ParsedLine parsed = parseLine(raw, offset);
        if (!parsed.times.empty()) {
            for (const std::int64_t time : parsed.times)
                if (timed.size() < limits.maxLines * 2)
                    timed.push_back(timedLine(time, parsed.text, limits.maxLineBytes));
        } else if (!parsed.metadata && plain.size() < limits.maxLines) {
            // Blank lines go in as empty strings, which joinText turns into paragraph breaks.
            plain.push_back(cleanLine(raw, limits.maxLineBytes));
        }
    }
    if (!timed.empty()) {
        // [offset:+N] makes the lines come N ms sooner.
        const std::int64_t shift = offset.value_or(0);
        for (auto& line : timed) {
            // Applied after the loop over the lines, so the tag may stand anywhere in the file.
            // With an offset of 500 a line at 10000 moves to 9500, and one at 300 stops at 0.
            line.startMs = std::max<std::int64_t>(line.startMs - shift, 0);
            for (auto& word : line.words)
                word.startMs = std::max<std::int64_t>(word.startMs - shift, 0);
        }
        return syncedLyrics(std::move(timed), limits);
    }
    Lyrics lyrics;
    lyrics.text = joinText(plain, limits.maxTextBytes);
    return lyrics;
}

// Needs lines sorted by start. upper_bound finds the first line that starts after the position,
// and the one before it is showing: with starts 1000 and 2000, position 1500 gives 0, 2000 gives 1
// and 999 gives -1. Without lines the result is -1.
std::ptrdiff_t lineIndexAt(const Lyrics& lyrics, std::int64_t positionMs)
{
    const auto after = std::upper_bound(lyrics.lines.begin(), lyrics.lines.end(), positionMs,
        [](std::int64_t position, const LyricLine& line) { return position < line.startMs; });
    return (after - lyrics.lines.begin()) - 1;
}

std::string lyricsAsText(const Lyrics& lyrics, std::size_t maxBytes)
{
    std::string text;
    if (!lyrics.synced) {
        text = lyrics.text;
    } else {
        for (const LyricLine& line : lyrics.lines) {
            char stamp[32];
            // 62500 becomes [01:02.500]. Two digits are the least width for minutes, so 100
            // minutes and more are written in full.
            std::snprintf(stamp, sizeof stamp, "[%02lld:%02lld.%03lld]", static_cast<long long>(line.startMs / 60000),
                static_cast<long long>(line.startMs / 1000 % 60), static_cast<long long>(line.startMs % 1000));
            // The 1 is for the line break. The first line that does not fit ends the text, even if
            // a shorter one follows.
            if (text.size() + std::strlen(stamp) + line.text.size() + 1 > maxBytes)
                break;
            text += stamp + line.text + '\n';
        }
    }
    if (text.size() > maxBytes) {
        // Cuts at the last break at or before maxBytes: "abc\ndef" with a limit of 5 becomes
        // "abc". If the first line alone is too long, nothing is left.
        const auto lastBreak = text.rfind('\n', maxBytes);
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak);
    }
    return text;
}

std::size_t sungLength(const LyricLine& line, std::int64_t positionMs)
{
    // Each word's text is found in the line's in order: both were cleaned alike, and the words (trimmed of
    // their blanks) stand in the line in the order the file gave them.
    std::size_t cursor = 0;
    std::size_t sung = 0;
    for (const TimedWord& word : line.words) {
        // Searching from the cursor gives a repeated word its own place: in "la la" with words at
        // 1000 and 1500, position 1200 gives 2 and 1500 gives 5.
        const std::size_t at = line.text.find(word.text, cursor);
        // The line's text is capped as a whole, so a late word may be missing from it; the search
        // ends there with what has been counted.
        if (at == std::string::npos)
            break;
        cursor = at + word.text.size();
        if (word.startMs <= positionMs)
            sung = cursor;
    }
    return sung;
}

// Looks at all the words, since nothing sorts them by time. A word starting exactly at the
// position does not count here; sungLength already treats it as started.
std::optional<std::int64_t> nextWordStart(const LyricLine& line, std::int64_t positionMs)
{
    std::optional<std::int64_t> next;
    for (const TimedWord& word : line.words)
        if (word.startMs > positionMs && (!next || word.startMs < *next))
            next = word.startMs;
    return next;
}

} // namespace platform::lyrics
