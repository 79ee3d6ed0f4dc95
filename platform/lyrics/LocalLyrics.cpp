// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LocalLyrics.h"
#include "platform/io/Address.h"
#include "platform/io/RegularFile.h"
#include "platform/lyrics/LyricsLogging.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform::lyrics {

namespace {

// stat() follows symbolic links, so a link to a regular file passes, while a missing path, a
// directory or a FIFO fails. readTagLyrics() asks this before TagLib opens the path, because
// opening a FIFO can wait for a writer.
bool isRegularFile(const QByteArray& path)
{
    struct stat status { };
    return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The whole file, read by the artwork's rules (regular files only, within `maxBytes`, never blocking).
std::optional<QByteArray> readLrcFile(const QString& path, std::int64_t maxBytes)
{
    io::RegularFileRead file = io::readRegularFile(QFile::encodeName(path), maxBytes);
    // A lambda, so that strerror() runs only in the branches that log an error number.
    const auto because = [&file] { return QString::fromLocal8Bit(std::strerror(file.error)); };
    switch (file.refusal) {
    case io::FileRefusal::none:
        return std::move(file.bytes);
    case io::FileRefusal::unreadable:
    case io::FileRefusal::notRegular:
        return std::nullopt; // no .lrc beside a track is the common case: nothing to say
    case io::FileRefusal::cannotOpen:
        lyricsLog(QStringLiteral("%1 cannot be opened (%2)").arg(path, because()));
        return std::nullopt;
    case io::FileRefusal::tooLarge:
        lyricsLog(QStringLiteral("%1 has %2 bytes, more than the %3 allowed")
                      .arg(path)
                      .arg(file.status.st_size)
                      .arg(maxBytes));
        return std::nullopt;
    case io::FileRefusal::readFailed:
        lyricsLog(QStringLiteral("%1: read failed (%2)").arg(path, because()));
        return std::nullopt;
    case io::FileRefusal::grew:
        lyricsLog(QStringLiteral("%1 grew past the %2 bytes allowed").arg(path).arg(maxBytes));
        return std::nullopt;
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case;
    // this return covers a value outside the enumeration.
    return std::nullopt;
}

// Turns an empty result into nullopt, so callers can test one condition and move on to their next
// source.
std::optional<Lyrics> nonEmpty(Lyrics lyrics)
{
    if (lyrics.empty())
        return std::nullopt;
    return lyrics;
}

// The `true` asks TagLib for UTF-8; without it to8Bit() would give Latin-1 and lose other
// characters.
std::string utf8(const TagLib::String& text)
{
    return text.to8Bit(true);
}

// Returns the first SYLT frame that yields any lines. A frame of another class, one not timed in
// milliseconds or one that ends up empty is passed over, so a later frame still gets its chance.
std::optional<Lyrics> fromSylt(TagLib::ID3v2::Tag& tag, const LyricsLimits& limits, const QString& trackPath)
{
    for (auto* frame : tag.frameList("SYLT")) {
        auto* sylt = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(frame);
        if (!sylt)
            continue;
        if (sylt->timestampFormat() != TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds) {
            // Times in MPEG frames need the stream's frame length; the taggers in use write milliseconds.
            lyricsLog(QStringLiteral("%1: SYLT timed in MPEG frames - skipped").arg(trackPath));
            continue;
        }
        std::vector<LyricLine> lines;
        for (const auto& entry : sylt->synchedText()) {
            // Some taggers begin each SYLT entry with the line break that ends the previous one.
            std::string text = utf8(entry.text);
            // "\r\nHello" becomes "Hello". Breaks further inside the text stay, and an entry made
            // only of breaks still goes on as an empty line with its time.
            while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
                text.erase(text.begin());
            lines.push_back({static_cast<std::int64_t>(entry.time), std::move(text), {}});
        }
        if (auto lyrics = nonEmpty(syncedLyrics(std::move(lines), limits)))
            return lyrics;
    }
    return std::nullopt;
}

// The result belongs to `file` and must not outlive it. Formats other than MPEG, WAV and AIFF give
// nullptr, as does one of these three without an ID3v2 tag.
TagLib::ID3v2::Tag* id3v2Of(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    return nullptr;
}

} // namespace

// Gives an empty string for anything that is not a local file address, which readLocalLyrics()
// takes as nothing to read.
QString localTrackPath(const QString& trackUrl)
{
    const QUrl url = io::addressOf(trackUrl);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return {};
    // Another host name means the path belongs to a different machine and would be wrong here.
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return {};
    // Not toLocalFile(): it makes file://localhost/x the network path //localhost/x.
    return url.path(QUrl::FullyDecoded);
}

QString lrcPathBeside(const QString& trackPath)
{
    const QFileInfo info(trackPath);
    const QString suffix = info.suffix();
    // The extra 1 drops the dot: "/m/a.b.flac" has 11 characters and the suffix "flac" has 4, so 6
    // remain and the result is "/m/a.b.lrc". A name without a suffix keeps its full length:
    // "/m/song" gives "/m/song.lrc".
    const QString base = suffix.isEmpty() ? trackPath : trackPath.left(trackPath.size() - suffix.size() - 1);
    return base + QStringLiteral(".lrc");
}

std::optional<Lyrics> readLrcFile(const QString& path, const LocalLyricsLimits& limits)
{
    // The integer second argument selects the overload above that returns raw bytes, not this
    // function again.
    const auto bytes = readLrcFile(path, limits.maxLrcBytes);
    if (!bytes)
        return std::nullopt;
    // The view borrows from `bytes`, which has to stay alive until parsing is done.
    auto lyrics = nonEmpty(parseLyrics(std::string_view(bytes->constData(), bytes->size()), limits.parse));
    if (!lyrics)
        lyricsLog(QStringLiteral("%1 holds no lyrics").arg(path), platform::LogLevel::info);
    return lyrics;
}

// Timed lyrics win: first a usable SYLT frame, then the first collected text that parses as
// synced, and only then the first unsynced one.
std::optional<Lyrics> readTagLyrics(const QString& trackPath, const LocalLyricsLimits& limits)
{
    const QByteArray encoded = QFile::encodeName(trackPath);
    if (!isRegularFile(encoded))
        return std::nullopt;
    // Without the audio properties: only the tags are wanted, and reading properties scans more of the file.
    TagLib::FileRef ref(encoded.constData(), false);
    if (ref.isNull())
        return std::nullopt;
    // `ref` owns the file, its tags and their frames, so these pointers hold only while `ref`
    // lives. The texts are copied out as strings.
    TagLib::File* file = ref.file();
    std::vector<std::string> texts;
    if (auto* tag = id3v2Of(file)) {
        if (auto lyrics = fromSylt(*tag, limits.parse, trackPath))
            return lyrics;
        // USLT frames directly: the property map names one with a description "LYRICS:<description>".
        for (auto* frame : tag->frameList("USLT"))
            if (auto* uslt = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
                texts.push_back(utf8(uslt->text()));
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->tag()) {
        const auto item = mp4->tag()->item("\251lyr");
        if (item.isValid())
            for (const auto& text : item.toStringList())
                texts.push_back(utf8(text));
    }
    // The property map gives Vorbis and FLAC comments and APE items (and USLT again) as LYRICS;
    // UNSYNCEDLYRICS is a Vorbis comment some taggers write instead.
    const TagLib::PropertyMap properties = file->properties();
    // A USLT text collected twice does no harm: the repeat parses to the same result, and the
    // earlier copy has already been considered.
    for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"})
        if (const auto found = properties.find(key); found != properties.end())
            for (const auto& text : found->second)
                texts.push_back(utf8(text));

    std::optional<Lyrics> unsynced;
    // With a plain text followed by a timed one, the timed one is returned; with two plain texts,
    // the first is kept.
    for (const auto& text : texts) {
        auto lyrics = nonEmpty(parseLyrics(text, limits.parse));
        if (lyrics && lyrics->synced)
            return lyrics;
        if (lyrics && !unsynced)
            unsynced = std::move(lyrics);
    }
    return unsynced;
}

// The .lrc file goes before the tags, even when it is unsynced and the tags hold timed lyrics. A
// missing, refused or empty file falls through to the tags. The string beside the lyrics records
// which source supplied them.
std::optional<FoundLyrics> readLocalLyrics(const QString& trackPath, const LocalLyricsLimits& limits)
{
    if (trackPath.isEmpty())
        return std::nullopt;
    if (auto lyrics = readLrcFile(lrcPathBeside(trackPath), limits))
        return FoundLyrics {std::move(*lyrics), QStringLiteral("file")};
    if (auto lyrics = readTagLyrics(trackPath, limits))
        return FoundLyrics {std::move(*lyrics), QStringLiteral("tags")};
    return std::nullopt;
}

} // namespace platform::lyrics
