// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/TrackDescription.h"

#include <QUrl>

namespace platform::mpris {

Text fileNameOf(const Text& url)
{
    if (!url)
        return std::nullopt;
    QString name = QUrl(QString::fromStdString(*url)).fileName(QUrl::FullyDecoded);
    // "tone one.wav" shows as "tone one"; a name that is all extension (".profile") stays as it is.
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        name.truncate(dot);
    // Decoding may bring back what the address had escaped: line breaks and other control characters.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return name.toStdString();
}

TrackDescription describeTrack(const TrackMetadata& track)
{
    // A notification without a name is one without a track, so a track always has one: its title, else
    // the file name of its address (Audacious and Chromium send files without a title), else an empty
    // text under its artist and album.
    if (!track.hasTrack())
        return {};
    const Text stream = track.streamTitle();
    if (!stream) {
        if (track.title && !track.title->empty())
            return {track.title, std::nullopt};
        return {fileNameOf(track.url).value_or(std::string()), std::nullopt};
    }
    // VLC and Rhythmbox keep the station in xesam:title and what plays under a key of their own.
    if (track.nowPlaying && !track.nowPlaying->empty())
        return {track.title, stream};
    // The others put what plays ("Artist - Title") in xesam:title: the station is the album, if the player
    // gives one. Else there is no station's name to show: the stream's host ("127.0.0.1", a CDN's name) is
    // none, so the name is empty and the stream title stands alone.
    if (track.album && !track.album->empty())
        return {track.album, stream};
    return {std::string(), stream};
}

track::NowPlayingTrack nowPlayingOf(const QString& busName, const TrackMetadata& track)
{
    const TrackDescription description = describeTrack(track);
    return track::NowPlayingTrack {busName.toStdString() + '\x1f' + track.trackKey(), description.name, track.title,
        track.artist, track.album, description.streamTitle, track.url, track.lyricsText,
        track.shownLengthMicroseconds()};
}

} // namespace platform::mpris
