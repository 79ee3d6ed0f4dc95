// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QLoggingCategory>
#include <QString>

#include "platform/Log.h"

// Debug output of the lyrics feeder (sources asked, what each answered). Off unless asked for with
// QT_LOGGING_RULES="ravezavo.lyrics.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLyrics)

namespace platform::lyrics {

// One log line, "lyrics: ...". Titles, paths and server answers come from outside: control characters are
// written as \xNN and the line is capped, so nothing they hold can forge or flood the log. Safe from any thread.
void lyricsLog(const QString& message, platform::LogLevel level = platform::LogLevel::warning);

} // namespace platform::lyrics
