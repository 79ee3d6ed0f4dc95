// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/SystemLog.h"

#include "platform/LogLine.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <syslog.h>

namespace platform::qt {

namespace {

int syslogPriority(platform::LogLevel level)
{
    switch (level) {
    case platform::LogLevel::error:
        return LOG_ERR;
    case platform::LogLevel::warning:
        return LOG_WARNING;
    case platform::LogLevel::info:
        return LOG_INFO;
    case platform::LogLevel::notice:
    case platform::LogLevel::none:
        break;
    }
    return LOG_NOTICE;
}

QtMsgType messageType(platform::LogLevel level)
{
    switch (level) {
    case platform::LogLevel::error:
        return QtCriticalMsg;
    case platform::LogLevel::warning:
        return QtWarningMsg;
    default:
        return QtInfoMsg;
    }
}

// One Qt logging category per subsystem name, made at its first line. Debug output stays off unless asked
// for; info and above are on unless QT_LOGGING_RULES turns them off.
bool categoryEnabled(const char* name, platform::LogLevel level)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<QLoggingCategory>> categories;
    std::lock_guard lock(mutex);
    auto& category = categories[name];
    if (!category)
        category = std::make_unique<QLoggingCategory>(name, QtInfoMsg);
    return category->isEnabled(messageType(level));
}

} // namespace

SystemLog::SystemLog(std::string identity, bool toSyslog)
    : identity_(std::move(identity))
    , toSyslog_(toSyslog && !standardErrorIsTheJournal())
    , toJournal_(standardErrorIsTheJournal())
{
    if (toSyslog_)
        openlog(identity_.c_str(), LOG_PID, LOG_USER);
}

SystemLog::~SystemLog()
{
    if (toSyslog_)
        closelog();
}

bool SystemLog::standardErrorIsTheJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat status { };
    if (::fstat(2, &status) != 0)
        return false;
    return static_cast<unsigned long long>(status.st_dev) == device
        && static_cast<unsigned long long>(status.st_ino) == inode;
}

std::string SystemLog::folded(std::string_view line)
{
    return platform::escapedLogLine(line);
}

void SystemLog::write(std::string_view line)
{
    put(platform::LogLevel::none, line);
}

void SystemLog::writeRanked(platform::LogLevel level, const char* category, std::string_view line)
{
    if (category && !categoryEnabled(category, level))
        return;
    put(level, line);
}

void SystemLog::put(platform::LogLevel level, std::string_view line)
{
    std::string text = folded(line);
    // Qt's render and image loader threads can log too.
    std::lock_guard lock(mutex_);
    if (toSyslog_)
        syslog(LOG_USER | syslogPriority(level), "%s", text.c_str());
    std::string written;
    // journald reads a priority at the start of a line of its stream. The system's lines keep theirs (the
    // unit's default) unless their own text would be taken for one.
    if (toJournal_ && (level != platform::LogLevel::none || (!text.empty() && text.front() == '<')))
        written = "<" + std::to_string(syslogPriority(level)) + ">";
    written += text;
    written += '\n';
    std::fwrite(written.data(), 1, written.size(), stderr);
    std::fflush(stderr);
}

namespace {

platform::LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtCriticalMsg:
    case QtFatalMsg:
        return platform::LogLevel::error;
    case QtWarningMsg:
        return platform::LogLevel::warning;
    default:
        return platform::LogLevel::info;
    }
}

void qtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = qFormatLogMessage(type, context, message);
    // Qt has already weighed the message against its own category's rules.
    platform::log(levelOf(type), nullptr, line.toStdString());
}

} // namespace

void routeQtMessagesToLog()
{
    qInstallMessageHandler(qtMessageToLog);
}

} // namespace platform::qt
