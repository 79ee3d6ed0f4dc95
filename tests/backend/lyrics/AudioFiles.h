// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace lyrics_test {

// The smallest files TagLib takes for each kind of track, written by the test itself, then tagged.
QByteArray silentMp3(); // a few frames of MPEG-1 Layer III
QByteArray emptyFlac(); // the FLAC marker and its stream information, no audio frames
QByteArray emptyMp4(); // ftyp, a moov with its header, an empty mdat

bool writeFile(const QString& path, const QByteArray& bytes);

using SyltLines = std::vector<std::pair<std::uint32_t, QString>>; // milliseconds, text
bool tagMp3WithSylt(const QString& path, const SyltLines& lines);
bool tagMp3WithUslt(const QString& path, const QString& text);
bool tagFlac(const QString& path, const char* field, const QString& text);
bool tagMp4Lyrics(const QString& path, const QString& text);

} // namespace lyrics_test
