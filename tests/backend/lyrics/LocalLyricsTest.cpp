// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Lyrics beside and inside local tracks: the .lrc next to the file under the artwork's file rules, and the
// tags TagLib reads, on files the test writes and tags itself.
#include "AudioFiles.h"

#include "platform/lyrics/LocalLyrics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace lyrics_test;
using platform::lyrics::LocalLyricsLimits;
using platform::lyrics::readLocalLyrics;

namespace {

// One copy is 46 bytes, which matters to the size cap test below. The second stamp, 02.50, is 2
// seconds and 50 hundredths, so it must be read as 2500 ms.
const QByteArray kLrc = "[00:01.00]From the file\n[00:02.50]Second line\n";

// Each test gets its own temporary folder, deleted with the fixture, and its own copy of the
// limits, so a test may lower a cap without touching the others.
class LocalLyrics : public ::testing::Test {
protected:
    // Only joins the names and does not ask whether the file exists, so it also serves for files
    // yet to be written and for the one that is meant to be missing.
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    LocalLyricsLimits limits;
};

// An empty path is the refusal. QString() equals any empty string in a comparison, so these checks
// do not care whether the result is null or just empty.
TEST(TrackPaths, FileUrlsOnThisMachineOnly)
{
    using platform::lyrics::localTrackPath;
    EXPECT_EQ(localTrackPath(QStringLiteral("file:///music/a%20b/song.flac")), QStringLiteral("/music/a b/song.flac"));
    // The host "localhost" counts as this machine and drops out of the path, while "nas" below
    // names another machine and is refused although the scheme is file.
    EXPECT_EQ(localTrackPath(QStringLiteral("file://localhost/music/song.mp3")), QStringLiteral("/music/song.mp3"));
    // Strawberry sends the path as it stands, not percent-encoded.
    EXPECT_EQ(localTrackPath(QStringLiteral("file:///music/Loopback Sessions/100% song.flac")),
        QStringLiteral("/music/Loopback Sessions/100% song.flac"));
    EXPECT_EQ(localTrackPath(QStringLiteral("file://nas/music/song.mp3")), QString());
    EXPECT_EQ(localTrackPath(QStringLiteral("https://example.invalid/song.mp3")), QString());
    // A bare path has no file scheme, so it is refused even though it could be opened as it
    // stands.
    EXPECT_EQ(localTrackPath(QStringLiteral("/music/song.mp3")), QString());
    EXPECT_EQ(localTrackPath(QString()), QString());
}

TEST(TrackPaths, TheLrcBesideReplacesTheSuffix)
{
    using platform::lyrics::lrcPathBeside;
    EXPECT_EQ(lrcPathBeside(QStringLiteral("/m/song.flac")), QStringLiteral("/m/song.lrc"));
    // Only the last suffix of the file name goes: song.live.mp3 keeps ".live", and the dots in the
    // folder a.b.c are left alone. A name without a suffix, as in the next check, gets .lrc added.
    EXPECT_EQ(lrcPathBeside(QStringLiteral("/m/a.b.c/song.live.mp3")), QStringLiteral("/m/a.b.c/song.live.lrc"));
    EXPECT_EQ(lrcPathBeside(QStringLiteral("/m/song")), QStringLiteral("/m/song.lrc"));
}

TEST_F(LocalLyrics, TheLrcBesideTheTrackIsRead)
{
    ASSERT_TRUE(writeFile(path("song.flac"), emptyFlac()));
    ASSERT_TRUE(writeFile(path("song.lrc"), kLrc));
    const auto found = readLocalLyrics(path("song.flac"), limits);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, QStringLiteral("file"));
    ASSERT_TRUE(found->lyrics.synced);
    // The count is asserted, not just expected, because the checks below index the second line.
    ASSERT_EQ(found->lyrics.lines.size(), 2U);
    EXPECT_EQ(found->lyrics.lines[1].startMs, 2500);
    EXPECT_EQ(found->lyrics.lines[1].text, "Second line");
}

TEST_F(LocalLyrics, TheLrcBesideWinsOverTheTags)
{
    ASSERT_TRUE(writeFile(path("song.flac"), emptyFlac()));
    // The tag holds other words than the .lrc, so the text that comes back tells which of the two
    // was read.
    ASSERT_TRUE(tagFlac(path("song.flac"), "LYRICS", QStringLiteral("[00:05.00]From the tags")));
    ASSERT_TRUE(writeFile(path("song.lrc"), kLrc));
    const auto found = readLocalLyrics(path("song.flac"), limits);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->lyrics.lines.at(0).text, "From the file");
}

TEST_F(LocalLyrics, AnLrcOverTheCapIsRefusedAndTheTagsAnswer)
{
    ASSERT_TRUE(writeFile(path("song.flac"), emptyFlac()));
    ASSERT_TRUE(tagFlac(path("song.flac"), "LYRICS", QStringLiteral("[00:05.00]From the tags")));
    // The 46 bytes of kLrc would fit under this cap; the four copies written next make 184 bytes
    // and do not. The refused file must not end the search, so the answer has to come from the
    // tags.
    limits.maxLrcBytes = 64;
    ASSERT_TRUE(writeFile(path("song.lrc"), kLrc.repeated(4)));
    const auto found = readLocalLyrics(path("song.flac"), limits);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, QStringLiteral("tags"));
}

// A FIFO would block the open until a writer came; a directory is no text.
TEST_F(LocalLyrics, OnlyRegularFilesAreReadAndAFifoNeverBlocks)
{
    ASSERT_TRUE(writeFile(path("fifo.mp3"), silentMp3()));
    // The FIFO takes the very name the reader looks for beside fifo.mp3. The encoded name is a
    // temporary that lives until the end of the whole expression, so the pointer is good for the
    // call.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.lrc")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dir.lrc")));
    ASSERT_TRUE(writeFile(path("dir.mp3"), silentMp3()));

    // Read on a thread of its own, so that a blocked open shows up as a wait that runs out and not
    // as a test that hangs. The lambda uses the fixture by reference.
    auto fifoRead = std::async(std::launch::async, [&] { return readLocalLyrics(path("fifo.mp3"), limits); });
    if (fifoRead.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the stuck reader go before failing, so the test ends.
        const int writer = ::open(QFile::encodeName(path("fifo.lrc")).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, and
        // then there is no descriptor to close.
        if (writer >= 0)
            ::close(writer);
        // Leaving here destroys the future, and one made by std::async waits for its thread. The
        // writer opened above must have come first, or that wait would not end.
        FAIL() << "reading beside a FIFO blocked";
    }
    EXPECT_FALSE(fifoRead.get());
    EXPECT_FALSE(readLocalLyrics(path("dir.mp3"), limits));
    // A FIFO in the track's place is no track to open either.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("track-fifo.flac")).constData(), 0600), 0);
    auto trackRead = std::async(std::launch::async, [&] { return readLocalLyrics(path("track-fifo.flac"), limits); });
    ASSERT_EQ(trackRead.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(trackRead.get());
}

TEST_F(LocalLyrics, NothingBesideNothingInside)
{
    ASSERT_TRUE(writeFile(path("plain.mp3"), silentMp3()));
    EXPECT_FALSE(readLocalLyrics(path("plain.mp3"), limits));
    EXPECT_FALSE(readLocalLyrics(path("missing.mp3"), limits));
    ASSERT_TRUE(writeFile(path("blank.mp3"), silentMp3()));
    // A file with only a header tag and an empty line holds no words, so it counts as no lyrics,
    // just as if it were not there.
    ASSERT_TRUE(writeFile(path("blank.lrc"), "[ar:Someone]\n\n"));
    EXPECT_FALSE(readLocalLyrics(path("blank.mp3"), limits));
}

// One row of the table: the file to make, how to tag it and what must be read back. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct TagCase {
    const char* name;
    const char* file;
    // Writes the tags into the file at the given path and returns whether that worked.
    std::function<bool(const QString&)> tag;
    bool synced;
    std::string firstLine; // synced: the first line; unsynced: the text
    // Compared only for synced rows; the unsynced ones carry 0 to fill the field.
    std::int64_t firstMs;
};

// LocalLyrics is already a ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TaggedTracks : public LocalLyrics, public ::testing::WithParamInterface<TagCase> { };

TEST_P(TaggedTracks, GiveTheirLyrics)
{
    const TagCase& c = GetParam();
    const QString track = path(QString::fromLatin1(c.file));
    QByteArray audio;
    // The suffix alone picks the container, and whatever is neither .mp3 nor .flac becomes an MP4.
    // A new row's file name must therefore match the format its tag function writes.
    if (track.endsWith(QLatin1String(".mp3")))
        audio = silentMp3();
    else if (track.endsWith(QLatin1String(".flac")))
        audio = emptyFlac();
    else
        audio = emptyMp4();
    ASSERT_TRUE(writeFile(track, audio));
    // Kept apart from the reading below, so a failed write is not taken for a fault in the reader.
    ASSERT_TRUE(c.tag(track)) << "the test could not tag its own file";
    const auto found = readLocalLyrics(track, limits);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, QStringLiteral("tags"));
    EXPECT_EQ(found->lyrics.synced, c.synced);
    if (c.synced) {
        ASSERT_FALSE(found->lyrics.lines.empty());
        EXPECT_EQ(found->lyrics.lines[0].text, c.firstLine);
        EXPECT_EQ(found->lyrics.lines[0].startMs, c.firstMs);
    } else {
        EXPECT_EQ(found->lyrics.text, c.firstLine);
    }
}

// The note sign is one UTF-16 unit here and the three bytes E2 99 AA in the expected lines, since
// lyrics come back as UTF-8. The first stamp, 03.20, gives 3200 ms.
const QString kSyncedText = QStringLiteral("[00:03.20]Synced \u266a\n[00:04.00]Next");
const QString kPlainText = QStringLiteral("Plain words\nno times");

INSTANTIATE_TEST_SUITE_P(Table, TaggedTracks,
    ::testing::Values(
        TagCase {"id3v2_sylt", "sylt.mp3",
            [](const QString& f) {
                // The entries are given out of order and the earlier one starts with a line break.
                // The row expects 1200 ms first and no break in its text, so the reader has to
                // sort by time and trim.
                return tagMp3WithSylt(f, {{4200, QStringLiteral("later")}, {1200, QStringLiteral("\nSYLT \u266a")}});
            },
            true, "SYLT \xE2\x99\xAA", 1200},
        TagCase {"id3v2_sylt_beats_uslt", "both.mp3",
            [](const QString& f) {
                // Both tags sit in one file. The plain one would give an unsynced text, so "timed"
                // at 700 ms can only come from the timed tag.
                return tagMp3WithUslt(f, kPlainText) && tagMp3WithSylt(f, {{700, QStringLiteral("timed")}});
            },
            true, "timed", 700},
        TagCase {"id3v2_uslt_with_a_description", "uslt.mp3",
            [](const QString& f) { return tagMp3WithUslt(f, kPlainText); }, false, "Plain words\nno times", 0},
        TagCase {"id3v2_uslt_holding_lrc", "uslt-lrc.mp3",
            [](const QString& f) { return tagMp3WithUslt(f, kSyncedText); }, true, "Synced \xE2\x99\xAA", 3200},
        TagCase {"flac_lyrics_holding_lrc", "lrc.flac",
            [](const QString& f) { return tagFlac(f, "LYRICS", kSyncedText); }, true, "Synced \xE2\x99\xAA", 3200},
        TagCase {"flac_unsyncedlyrics", "plain.flac",
            [](const QString& f) { return tagFlac(f, "UNSYNCEDLYRICS", kPlainText); }, false, "Plain words\nno times",
            0},
        TagCase {"flac_synced_beats_unsynced", "mixed.flac",
            [](const QString& f) {
                // The plain field is written first, so finding the timed words shows that the
                // choice does not simply fall on whichever was written first.
                return tagFlac(f, "UNSYNCEDLYRICS", kPlainText) && tagFlac(f, "LYRICS", kSyncedText);
            },
            true, "Synced \xE2\x99\xAA", 3200},
        TagCase {"mp4_lyr", "song.m4a", [](const QString& f) { return tagMp4Lyrics(f, kPlainText); }, false,
            "Plain words\nno times", 0},
        TagCase {"mp4_lyr_holding_lrc", "synced.m4a", [](const QString& f) { return tagMp4Lyrics(f, kSyncedText); },
            true, "Synced \xE2\x99\xAA", 3200}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
