#include "platform/Log.h"
#include "platform/LogLine.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

// The log sink is kept apart under its own guard: Qt's own threads (the render thread) log too, and must
// never read the backends while the main thread installs them.
std::mutex logSinkMutex;
std::shared_ptr<LogSink>& logSinkStorage()
{
    static std::shared_ptr<LogSink> sink;
    return sink;
}

std::shared_ptr<LogSink> currentLogSink()
{
    std::lock_guard lock(logSinkMutex);
    return logSinkStorage();
}

} // namespace

void setLogSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(logSinkMutex);
    logSinkStorage() = std::move(sink);
}

void log(std::string_view line)
{
    if (const auto sink = currentLogSink()) {
        sink->write(line);
        return;
    }
    const std::string escaped = escapedLogLine(line);
    std::fprintf(stderr, "%s\n", escaped.c_str());
}

} // namespace platform
