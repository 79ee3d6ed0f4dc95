#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Where log lines go; the real one writes to standard error and to syslog.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes one line to the installed log sink (standard error when none is installed).
void log(std::string_view line);

// Runs an event callback at a run-loop dispatch boundary: an exception that escapes it is logged as one line
// naming `what`, and the loop goes on.
void runCallback(std::string_view what, const std::function<void()>& callback) noexcept;

} // namespace platform
