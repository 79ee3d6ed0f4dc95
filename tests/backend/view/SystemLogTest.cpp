#include "platform/qt/SystemLog.h"
#include "platform/Backends.h"
#include "tests/fakes/FakeLog.h"

#include <QTemporaryFile>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using platform::qt::SystemLog;

namespace {

// What `write` puts on standard error, caught in a file.
std::string standardErrorOf(const std::function<void()>& write)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    write();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream file(capture.fileName().toStdString());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SystemLogTest, EveryCallIsOneLineOnStandardError)
{
    SystemLog log("ravezavo-test", false);
    const std::string written = standardErrorOf([&] {
        log.write("ovra.qtz has been loaded");
        log.write("{ Name = \"two\nlines\"; Artist = \"cr\r\" }");
        log.write("");
    });
    EXPECT_EQ(written, "ovra.qtz has been loaded\n{ Name = \"two lines\"; Artist = \"cr \" }\n\n");
}

TEST(SystemLogTest, QtMessagesReachThePlatformLog)
{
    const auto log = std::make_shared<fakes::FakeLog>();
    platform::installBackends({.log = log});
    platform::qt::routeQtMessagesToLog();
    qWarning("a QML warning");
    qInstallMessageHandler(nullptr);
    platform::installBackends({});
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_NE(log->lines[0].find("a QML warning"), std::string::npos) << log->lines[0];
}

} // namespace
