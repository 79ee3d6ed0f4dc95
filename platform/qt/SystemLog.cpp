#include "platform/qt/SystemLog.h"

#include "platform/LogLine.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <syslog.h>

namespace platform::qt {

SystemLog::SystemLog(std::string identity, bool toSyslog)
    : identity_(std::move(identity))
    , toSyslog_(toSyslog)
{
    if (toSyslog_)
        openlog(identity_.c_str(), LOG_PID, LOG_USER);
}

SystemLog::~SystemLog()
{
    if (toSyslog_)
        closelog();
}

std::string SystemLog::folded(std::string_view line)
{
    return platform::escapedLogLine(line);
}

void SystemLog::write(std::string_view line)
{
    std::string text = folded(line);
    // Qt's render and image loader threads can log too.
    std::lock_guard lock(mutex_);
    if (toSyslog_)
        syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

namespace {

void qtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = qFormatLogMessage(type, context, message);
    platform::log(line.toStdString());
}

} // namespace

void routeQtMessagesToLog()
{
    qInstallMessageHandler(qtMessageToLog);
}

} // namespace platform::qt
