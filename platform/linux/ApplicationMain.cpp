// The program's one way into the application loop: the only place where the real backends are installed.

#include "platform/Application.h"
#include "platform/Backends.h"
#include "platform/Log.h"
#include "platform/lyrics/LyricsBackend.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/qt/DirectoryBundle.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtCursor.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtUserNotifications.h"
#include "platform/qt/QuickCompositionView.h"
#include "platform/qt/ScreenSaverInhibitor.h"
#include "platform/qt/SystemLog.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSocketNotifier>
#include <QString>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

bool nonEmpty(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Whether a display was asked for in some way: a desktop session's display, or a toolkit platform chosen by
// hand (QT_QPA_PLATFORM, -platform), which is then the toolkit's to judge.
bool displayRequested(int argc, char** argv)
{
    if (nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY") || nonEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// While the toolkit opens the display it reports a display it cannot reach with several lines and then
// aborts. Until it is up, keep its lines, and turn that abort into one clear line and an ordinary failure.
std::vector<std::string>& startupMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

void startupMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
    if (type != QtFatalMsg) {
        startupMessages().push_back(message.toStdString());
        return;
    }
    std::string cause = startupMessages().empty() ? message.toStdString() : startupMessages().front();
    for (char& c : cause)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "ravezavo: cannot open the display (%s)\n", cause.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Ctrl+C in a terminal or a service manager's stop: end the loop like the Quit key, so the screen saver is
// released and the display is taken down in order. The handler only writes a byte; the loop does the rest.
int signalPipe[2] = {-1, -1};

void quitOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

std::unique_ptr<QSocketNotifier> watchQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action { };
    action.sa_handler = quitOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return notifier;
}

} // namespace

int applicationMain(int argc, char** argv)
{
    if (!displayRequested(argc, argv)) {
        std::fprintf(stderr,
            "ravezavo: no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop "
            "session, or choose a platform with -platform)\n");
        return 1;
    }

    // Qt Quick's software renderer repaints only what changed, and the default composition is made for it:
    // through a rasterising GL driver (what a machine without a GPU has) the same scene costs several cores.
    // QT_QUICK_BACKEND or QSG_RHI_BACKEND still choose otherwise, for a machine with a GPU.
    if (!nonEmpty("QT_QUICK_BACKEND") && !nonEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    const QtMessageHandler previousHandler = qInstallMessageHandler(startupMessageHandler);
    QGuiApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    QGuiApplication::setApplicationName(QStringLiteral("ravezavo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ravezavo"));

    Backends backends;
    backends.log = std::make_shared<qt::SystemLog>();
    installBackends(backends); // from here on platform::log reaches the system log
    for (const auto& line : startupMessages())
        log(line);
    startupMessages().clear();
    qt::routeQtMessagesToLog();

    auto center = std::make_shared<InProcessNotificationCenter>();
    auto app = std::make_shared<qt::QtApplication>();
    backends.imageDecoder = std::make_shared<qt::QtImageDecoder>();
    backends.mainBundle = qt::DirectoryBundle::forRunningExecutable();
    backends.notificationCenter = center;
    backends.userNotificationCenter = std::make_shared<qt::QtUserNotifications>();
    backends.runLoop = std::make_shared<qt::QtRunLoop>();
    backends.cursor = std::make_shared<qt::QtCursor>();
    backends.application = app;
    backends.makeCompositionView
        = [](Rect frame) -> std::shared_ptr<CompositionView> { return qt::QuickCompositionView::create(frame); };
    installBackends(backends);

    const auto players = mpris::startPlayerBackends(center);
    backends.playerScripting = players.playerScripting;
    backends.workspace = players.workspace;
    backends.makeCompositionView = lyrics::startLyrics(
        players.watcher, lyrics::LyricsSettings {}, QCoreApplication::instance(), backends.makeCompositionView);
    installBackends(backends);

    const auto quitSignals = watchQuitSignals();
    int code = 0;
    {
        qt::ScreenSaverInhibitor screenSaver(QStringLiteral("ravezavo"), QStringLiteral("showing what is playing"));
        screenSaver.inhibit();
        code = app->run(Bundle::mainBundle()->pathForResource("MainMenu", "interface"));
    }

    // Tear down while the toolkit still exists: the display first, then the services it used.
    app->shutDown();
    Backends logOnly;
    logOnly.log = backends.log;
    backends = {};
    installBackends(logOnly);
    return code;
}

} // namespace platform
