// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The lyrics parser on the shapes real LRC and plain-text lyrics files come in.
#include "platform/lyrics/LrcParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using platform::lyrics::LyricLine;
using platform::lyrics::Lyrics;
using platform::lyrics::LyricsLimits;
using platform::lyrics::parseLyrics;

namespace {

using TimedText = std::pair<std::int64_t, std::string>;

// UTF-16 bytes of an ASCII-and-Latin-1 text, with its byte order mark.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each unit gives two bytes, and only their order differs: U+266A becomes 6A 26 in little
    // endian and 26 6A in big endian. They are appended one char at a time, so the zero high byte
    // of an ASCII letter stays in the string instead of ending it.
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// A whole file as bytes, and the lines expected from it as milliseconds and UTF-8 text, in order
// of time and not in the order of the file.
struct LrcCase {
    const char* name;
    std::string file;
    std::vector<TimedText> lines;
};

class LrcFiles : public testing::TestWithParam<LrcCase> { };

TEST_P(LrcFiles, GiveTheirLinesAtTheirTimes)
{
    const LrcCase& c = GetParam();
    const Lyrics lyrics = parseLyrics(c.file);
    EXPECT_TRUE(lyrics.synced);
    // Reduced to pairs of time and text, which GoogleTest can print when they differ. Word times
    // are left out here and have a test of their own.
    std::vector<TimedText> lines;
    for (const LyricLine& line : lyrics.lines)
        lines.emplace_back(line.startMs, line.text);
    EXPECT_EQ(lines, c.lines);
}

// An offset is subtracted: +500 takes 10000 to 9500, -250 takes it to 10250, and +5000 takes 1000
// to 0 and not below, while 9000 becomes 4000. Minutes may be of any size in these rows: 123 of
// them are 7380000 ms. Literals are split after some escapes because a hex escape takes in all hex
// digits that follow, so the "be" of "ber" would become part of it.
INSTANTIATE_TEST_SUITE_P(Table, LrcFiles,
    testing::Values(LrcCase {"one_time_per_line", "[00:12.00]Line one\n[00:17.20]Line two\n",
                        {{12000, "Line one"}, {17200, "Line two"}}},
        LrcCase {"several_times_on_one_line_sorted_by_time", "[00:10.00][00:30.00]Chorus\n[00:20.00]Verse\n",
            {{10000, "Chorus"}, {20000, "Verse"}, {30000, "Chorus"}}},
        LrcCase {"positive_offset_comes_sooner", "[offset:+500]\n[00:10.00]A\n", {{9500, "A"}}},
        LrcCase {"negative_offset_comes_later", "[offset: -250]\n[00:10.00]A\n", {{10250, "A"}}},
        LrcCase {"offset_never_before_the_start", "[offset:+5000]\n[00:01.00]A\n[00:09.00]B", {{0, "A"}, {4000, "B"}}},
        LrcCase {"metadata_tags_are_no_lines",
            "[ar:Someone]\n[ti:Something]\n[al:Album]\n[by:editor]\n[length: 03:20]\n[re:tool]\n[00:01.00]A\n",
            {{1000, "A"}}},
        LrcCase {"blank_lines_skipped_and_an_empty_timed_line_is_a_pause", "[00:01.00]A\n\n\n[00:02.00]\n[00:03.00]B",
            {{1000, "A"}, {2000, ""}, {3000, "B"}}},
        LrcCase {
            "word_times_taken_out_of_the_text", "[00:01.00]<00:01.00>Hello <00:01.50>world\n", {{1000, "Hello world"}}},
        LrcCase {"crlf_line_ends", "[00:01.00]A\r\n[00:02.00]B\r\n", {{1000, "A"}, {2000, "B"}}},
        LrcCase {"old_mac_line_ends", "[00:01.00]A\r[00:02.00]B\r", {{1000, "A"}, {2000, "B"}}},
        LrcCase {"utf8_with_byte_order_mark",
            "\xEF\xBB\xBF[00:01.00]\xC3\x9C"
            "ber \xE2\x99\xAA\n",
            {{1000,
                "\xC3\x9C"
                "ber \xE2\x99\xAA"}}},
        LrcCase {"utf16_little_endian", utf16(u"[00:01.00]Caf\u00e9\r\n[00:02.00]\u266a", false),
            {{1000, "Caf\xC3\xA9"}, {2000, "\xE2\x99\xAA"}}},
        LrcCase {"utf16_big_endian", utf16(u"[00:01.00]Caf\u00e9\n", true), {{1000, "Caf\xC3\xA9"}}},
        LrcCase {"latin1_when_not_utf8", "[00:01.00]Caf\xE9 cr\xE8me\n", {{1000, "Caf\xC3\xA9 cr\xC3\xA8me"}}},
        LrcCase {"windows_quotes_in_latin1", "[00:01.00]\x93Hi\x94\n", {{1000, "\xE2\x80\x9CHi\xE2\x80\x9D"}}},
        LrcCase {"garbage_lines_skipped",
            "[00:01.00]A\nnot a lyric line\n[xx:yy]broken\n[00:75.00]no such second\n[00:02.00]B\n<00:03.00>\n",
            {{1000, "A"}, {2000, "B"}}},
        LrcCase {"time_formats_editors_write",
            "[1:02.5]tenths\n[00:02:50]colon before hundredths\n[00:03.123]milliseconds\n[00:04]whole "
            "seconds\n[123:00.00]past 99 minutes\n",
            {{2500, "colon before hundredths"}, {3123, "milliseconds"}, {4000, "whole seconds"}, {62500, "tenths"},
                {7380000, "past 99 minutes"}}},
        LrcCase {"control_characters_dropped_tab_is_a_space",
            "[00:01.00]  A\x07"
            "B\tC\x1b[0m  \n",
            {{1000, "AB C[0m"}}},
        LrcCase {"square_brackets_in_the_text_stay", "[00:01.00][Chorus] La la\n", {{1000, "[Chorus] La la"}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LrcParser, KeepsTheWordTimesOfAnEnhancedLineOffsetLikeTheLine)
{
    // The offset of 100 moves the words too: 1000, 1300 and 1500 become 900, 1200 and 1400. The
    // last mark has no text after it and gives no word, and "lo" is stored without the blank that
    // follows it.
    const Lyrics lyrics = parseLyrics("[offset:100]\n[00:01.00]<00:01.00>Hel<00:01.30>lo <00:01.50>world<00:02.00>\n");
    ASSERT_EQ(lyrics.lines.size(), 1U);
    const std::vector<platform::lyrics::TimedWord> words {{900, "Hel"}, {1200, "lo"}, {1400, "world"}};
    EXPECT_EQ(lyrics.lines[0].words, words);
}

// The sung part ends after the last word that has started, whatever the blanks and accents around the words.
TEST(LrcParser, TheSungPartEndsAfterTheLastWordThatStarted)
{
    const Lyrics lyrics
        = parseLyrics("[00:01.00]<00:01.00>  Caf\xc3\xa9 <00:01.50>au\t<00:02.00>lait <00:02.50>\n[00:03.00]plain\n");
    ASSERT_EQ(lyrics.lines.size(), 2U);
    const auto& line = lyrics.lines[0];
    ASSERT_EQ(line.text, "Caf\xc3\xa9 au lait");
    // A moment, the part of the line sung by then, and the start of the next word. A word counts
    // from its very first millisecond: at 1499 only the first is sung, at 1500 the second as well.
    // After the last word there is no next start, not even the closing mark at 2500.
    const struct {
        std::int64_t atMs;
        std::string sung;
        std::optional<std::int64_t> next;
    } cases[] = {
        {999, "", 1000},
        {1000, "Caf\xc3\xa9", 1500},
        {1499, "Caf\xc3\xa9", 1500},
        {1500, "Caf\xc3\xa9 au", 2000},
        {2600, "Caf\xc3\xa9 au lait", std::nullopt},
    };
    for (const auto& c : cases) {
        // sungLength counts bytes, as substr does, so the accented letter counts for two and the
        // first word has a length of 5.
        EXPECT_EQ(line.text.substr(0, platform::lyrics::sungLength(line, c.atMs)), c.sung) << c.atMs;
        EXPECT_EQ(platform::lyrics::nextWordStart(line, c.atMs), c.next) << c.atMs;
    }
    // Zero although the line started at 3000: without word times there is no sung part to tell
    // from the rest.
    EXPECT_EQ(platform::lyrics::sungLength(lyrics.lines[1], 5000), 0U) << "a line without word times";
}

struct PlainCase {
    const char* name;
    std::string file;
    std::string text;
};

class PlainFiles : public testing::TestWithParam<PlainCase> { };

// Text without a single timed line takes the other path through the parser: it is not synced, has
// no lines, and everything is in the text field.
TEST_P(PlainFiles, AreUnsyncedTextWithBlankRunsKeptAsOne)
{
    const PlainCase& c = GetParam();
    const Lyrics lyrics = parseLyrics(c.file);
    EXPECT_FALSE(lyrics.synced);
    EXPECT_TRUE(lyrics.lines.empty());
    EXPECT_EQ(lyrics.text, c.text);
}

// Blank lines at the start and the end go, and a run between verses shrinks to one. A metadata tag
// is dropped while a mark such as [Chorus] stays as text. The Latin-1 bytes FC and DF come out as
// two UTF-8 bytes each.
INSTANTIATE_TEST_SUITE_P(Table, PlainFiles,
    testing::Values(PlainCase {"verses", "\n\nFirst line\nsecond line\n\n\n\nNext verse\r\n\n",
                        "First line\nsecond "
                        "line\n\nNext verse"},
        PlainCase {"section_marks_stay_metadata_goes", "[ar:Someone]\n[Chorus]\nLa la\n", "[Chorus]\nLa la"},
        PlainCase {"latin1",
            "Gr\xFC\xDF"
            "e\n",
            "Gr\xC3\xBC\xC3\x9F"
            "e"},
        PlainCase {"only_metadata_is_nothing", "[ar:Someone]\n[ti:Title]\n", ""}, PlainCase {"nothing", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LrcParser, TimesWithoutWordsAreNoLyrics)
{
    // A timed line without text is a pause between sung lines, but when no line has any text the
    // result counts as empty.
    EXPECT_TRUE(parseLyrics("[00:01.00]\n[00:02.00]  \n").empty());
}

TEST(LrcParser, CapsLinesTextAndInputAtCharacterBoundaries)
{
    // The line cap cuts the first line from six bytes to four, since a fifth would split a
    // character. The count cap drops D. The joined text is then 4 + 1 + 1 + 1 + 1 = 8 bytes with
    // its line ends, within the cap of 12.
    LyricsLimits limits;
    limits.maxLineBytes = 5;
    limits.maxLines = 3;
    limits.maxTextBytes = 12;
    // "ééé" is six bytes: the cap of five keeps two whole characters, never half of one.
    const Lyrics lyrics
        = parseLyrics("[00:01.00]\xC3\xA9\xC3\xA9\xC3\xA9\n[00:02.00]B\n[00:03.00]C\n[00:04.00]D\n", limits);
    ASSERT_EQ(lyrics.lines.size(), 3U);
    EXPECT_EQ(lyrics.lines[0].text, "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(lyrics.text, "\xC3\xA9\xC3\xA9\nB\nC");

    // Back to the defaults, so that only the input cap acts. Twelve bytes are the ten of the time
    // mark and "AB", and what follows is not read.
    limits = {};
    limits.maxInputBytes = 12;
    EXPECT_EQ(parseLyrics("[00:01.00]AB[00:02.00]C", limits).lines.size(), 1U);
}

TEST(LrcParser, InvalidUtf8AfterAByteOrderMarkBecomesReplacementCharacters)
{
    // The mark settles the encoding. Without it a byte that is not valid UTF-8 has the file read
    // as Latin-1, as in the table above; with it only the bad byte is replaced, by U+FFFD.
    const Lyrics lyrics = parseLyrics("\xEF\xBB\xBF[00:01.00]A\xFF"
                                      "B\n");
    ASSERT_EQ(lyrics.lines.size(), 1U);
    EXPECT_EQ(lyrics.lines[0].text,
        "A\xEF\xBF\xBD"
        "B");
}

TEST(LrcParser, LineAtAPositionIsTheLastOneStarted)
{
    const Lyrics lyrics = parseLyrics("[00:01.00]A\n[00:02.00]B\n[00:02.00]C\n[00:05.00]D\n");
    // -1 stands for "before the first line". B and C both start at 2000, and the later one, index
    // 2, wins. After the last start its index stays, however late the position.
    const std::vector<std::pair<std::int64_t, std::ptrdiff_t>> cases {
        {0, -1}, {999, -1}, {1000, 0}, {1999, 0}, {2000, 2}, {4999, 2}, {5000, 3}, {999999, 3}};
    for (const auto& [position, index] : cases)
        EXPECT_EQ(platform::lyrics::lineIndexAt(lyrics, position), index) << "at " << position << " ms";
}

TEST(LrcParser, SyltLinesGetTheSameCleaningAndOrder)
{
    // Lines that come with their times already apart, here out of order and with a stray carriage
    // return, a leading blank and a bad byte. No encoding is guessed for them: FF becomes U+FFFD
    // and not a Latin-1 letter.
    const Lyrics lyrics = platform::lyrics::syncedLyrics({{2000, "B\r", {}}, {1000, " A", {}}, {3000, "C\xFF", {}}});
    ASSERT_EQ(lyrics.lines.size(), 3U);
    EXPECT_EQ(lyrics.lines[0].text, "A");
    EXPECT_EQ(lyrics.lines[1].text, "B");
    EXPECT_EQ(lyrics.lines[2].text, "C\xEF\xBF\xBD");
    EXPECT_TRUE(lyrics.synced);
}

// Lyrics handed on as text (a leader to its followers) read back the same on the other side, whole lines only.
TEST(LrcParser, LyricsAsTextReadBackTheSame)
{
    const Lyrics synced = parseLyrics("[offset:+250]\n[00:01.00]A\n[01:02.345]B\n[00:03.00]\n[123:04.56]Late\n");
    // A cap of 65536 bytes, far above what these lines need. The times are written with the offset
    // already taken off, 1000 as 00:00.750, and without an offset tag, which would shift them a
    // second time when read. Three decimals are needed to keep a time such as 62095.
    const std::string text = platform::lyrics::lyricsAsText(synced, 1 << 16);
    EXPECT_EQ(parseLyrics(text).lines, synced.lines) << text;
    const Lyrics plain = parseLyrics("just words\nand more words\n");
    EXPECT_EQ(parseLyrics(platform::lyrics::lyricsAsText(plain, 1 << 16)), plain);
    // A cap cuts after the last whole line that fits.
    EXPECT_EQ(platform::lyrics::lyricsAsText(synced, 30), "[00:00.750]A\n[00:02.750]\n");
    // "just words" takes 10 bytes, and the second line would go far beyond 14, so it is left out
    // whole, together with the line end before it.
    EXPECT_EQ(platform::lyrics::lyricsAsText(plain, 14), "just words");
}

} // namespace
