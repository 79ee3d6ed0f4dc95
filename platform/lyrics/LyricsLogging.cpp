// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LyricsLogging.h"

#include "platform/Log.h"

// The default level is QtInfoMsg, so qCDebug(lcLyrics) stays silent until a logging rule enables
// it.
Q_LOGGING_CATEGORY(lcLyrics, "ravezavo.lyrics", QtInfoMsg)

namespace platform::lyrics {

void lyricsLog(const QString& message, platform::LogLevel level)
{
    constexpr qsizetype kLongest = 400;
    QString line = QStringLiteral("lyrics: ");
    for (const QChar c : message.left(kLongest)) {
        // A newline comes out as \x0a and the direction override U+202E as \x202e, because the
        // width of 2 is only a minimum.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format)
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    if (message.size() > kLongest)
        line += QStringLiteral("...");
    platform::log(level, platform::logs::lyrics.name, line.toStdString());
}

} // namespace platform::lyrics
