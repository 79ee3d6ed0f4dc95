// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <memory>
#include <string_view>

namespace platform {

// How much a line of a subsystem matters, as the system log ranks it (journalctl -p warning). The system's
// own lines have none.
enum class LogLevel {
    none,
    error, // the display cannot do what it was asked: it ends, or a part of it stays off
    warning, // something is wrong and the display goes on without it
    notice, // worth knowing in a normal run: what it listens to, what it holds off
    info, // the rest
};

// Where log lines go; the real one writes to standard error, and to syslog where standard error is not the
// journal already.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
    // A subsystem's line, with its level and the name of its category ("ravezavo.audio"); a sink that does
    // not rank lines writes it like any other.
    virtual void writeRanked(LogLevel level, const char* category, std::string_view line)
    {
        (void)level;
        (void)category;
        write(line);
    }
};

// Writes one line to the installed log sink (standard error when none is installed).
void log(std::string_view line);
// Writes one line of a subsystem, ranked, to the installed log sink.
void log(LogLevel level, const char* category, std::string_view line);

// A subsystem's lines: each has a level, and the category lets QT_LOGGING_RULES quiet them
// ("ravezavo.mqtt.info=false").
struct LogCategory {
    const char* name;
    void error(std::string_view line) const { log(LogLevel::error, name, line); }
    void warning(std::string_view line) const { log(LogLevel::warning, name, line); }
    void notice(std::string_view line) const { log(LogLevel::notice, name, line); }
    void info(std::string_view line) const { log(LogLevel::info, name, line); }
};

namespace logs {
inline constexpr LogCategory players {"ravezavo.players"};
inline constexpr LogCategory control {"ravezavo.control"};
inline constexpr LogCategory lyrics {"ravezavo.lyrics"};
inline constexpr LogCategory audio {"ravezavo.audio"};
inline constexpr LogCategory mqtt {"ravezavo.mqtt"};
inline constexpr LogCategory mpd {"ravezavo.mpd"};
inline constexpr LogCategory snapcast {"ravezavo.snapcast"};
inline constexpr LogCategory homeAssistant {"ravezavo.homeassistant"};
inline constexpr LogCategory screens {"ravezavo.screens"};
inline constexpr LogCategory composition {"ravezavo.composition"};
inline constexpr LogCategory display {"ravezavo.display"};
inline constexpr LogCategory settings {"ravezavo.settings"};
} // namespace logs

// Where log lines go from now on (none: standard error). installBackends sets the installed backends' sink.
void setLogSink(std::shared_ptr<LogSink> sink);

} // namespace platform
