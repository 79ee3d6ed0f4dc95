#pragma once

#include <memory>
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

// Where log lines go from now on (none: standard error). installBackends sets the installed backends' sink.
void setLogSink(std::shared_ptr<LogSink> sink);

} // namespace platform
