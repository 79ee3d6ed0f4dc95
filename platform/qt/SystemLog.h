#pragma once

#include "platform/Log.h"

#include <mutex>
#include <string>
#include <string_view>

namespace platform::qt {

// The system log: every line goes to standard error and to syslog, without a level. A line that contains
// line breaks is folded onto one line, so that one event stays one line for whoever reads the log; what a
// player sent can reach a line, so control characters are escaped and the line's length is capped.
class SystemLog final : public platform::LogSink {
public:
    explicit SystemLog(std::string identity = "ravezavo", bool toSyslog = true);
    ~SystemLog() override;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    void write(std::string_view line) override;

    // The line as it is written (see platform::escapedLogLine).
    static std::string folded(std::string_view line);

private:
    std::string identity_; // syslog keeps a pointer to it
    bool toSyslog_;
    std::mutex mutex_;
};

// Sends Qt's own messages (QML warnings, console.log, qWarning) to platform::log, one line each, in Qt's
// message pattern (QT_MESSAGE_PATTERN applies).
void routeQtMessagesToLog();

} // namespace platform::qt
