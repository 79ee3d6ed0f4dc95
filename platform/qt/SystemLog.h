// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Log.h"

#include <mutex>
#include <string>
#include <string_view>

namespace platform::qt {

// The system log. Every line goes to standard error once. Where standard error is the journal (a systemd
// unit: JOURNAL_STREAM names it), a subsystem's line starts with its priority as journald reads it ("<4>");
// elsewhere (a terminal, a desktop's session log) it also goes to syslog at that priority, so journald has
// it once either way. The system's own lines have no level: syslog gets them as notices. A subsystem's
// line whose Qt logging category is off for its level (QT_LOGGING_RULES) is not written.
// A line that contains line breaks is folded onto one line, so that one event stays one line for whoever
// reads the log; what a player sent can reach a line, so control characters are escaped and the line's
// length is capped.
class SystemLog final : public platform::LogSink {
public:
    explicit SystemLog(std::string identity = "ravezavo", bool toSyslog = true);
    ~SystemLog() override;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    void write(std::string_view line) override;
    void writeRanked(platform::LogLevel level, const char* category, std::string_view line) override;

    // The line as it is written (see platform::escapedLogLine).
    static std::string folded(std::string_view line);

    // Whether standard error is the journal's stream (JOURNAL_STREAM holds its device and inode).
    static bool standardErrorIsTheJournal();

private:
    void put(platform::LogLevel level, std::string_view line);

    std::string identity_; // syslog keeps a pointer to it
    bool toSyslog_;
    bool toJournal_;
    std::mutex mutex_;
};

// Sends Qt's own messages (QML warnings, console.log, qWarning) to platform::log, one line each, in Qt's
// message pattern (QT_MESSAGE_PATTERN applies), ranked by their type.
void routeQtMessagesToLog();

} // namespace platform::qt
