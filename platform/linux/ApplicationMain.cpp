// The program's one way into the application loop: the only place where the real backends are installed.

#include "platform/Application.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/lyrics/LyricsBackend.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mqtt/MqttBackend.h"
#include "platform/qt/ChosenCompositionBundle.h"
#include "platform/qt/DirectoryBundle.h"
#include "platform/qt/InstanceLock.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtCursor.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtUserNotifications.h"
#include "platform/qt/QuickCompositionView.h"
#include "platform/qt/ScreenPlacement.h"
#include "platform/qt/ScreenSaverInhibitor.h"
#include "platform/qt/SystemLog.h"
#include "platform/qt/X11ScreenSaverHold.h"
#include "platform/settings/SettingsReader.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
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
    // The display's name comes from the environment and reaches the message as it is.
    const std::string cause
        = escapedLogLine(startupMessages().empty() ? message.toStdString() : startupMessages().front());
    std::fprintf(stderr, "ravezavo: cannot open the display (%s)\n", cause.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Ctrl+C in a terminal, a service manager's stop or a closed terminal: end the loop like the Quit key, so the
// screen saver is released and the display is taken down in order. The handler only writes a byte; the loop
// does the rest.
int signalPipe[2] = {-1, -1};

// A GUI thread that is stuck (a file read that never returns, an endless script in a composition) never reads
// that byte. The alarm does not need it: if the clean way out has not ended the process by then, it ends it.
constexpr unsigned kCleanShutdownSeconds = 5;
std::atomic<bool> quitRequested {false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

void endStuckShutdown(int)
{
    static constexpr char line[]
        = "ravezavo: the display did not close within 5 s of the stop request; ending it now\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

void quitOnSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    // Only the first request starts the count: a stream of signals must not keep putting the end off.
    if (!quitRequested.exchange(true))
        ::alarm(kCleanShutdownSeconds);
    errno = savedErrno;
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
    action.sa_handler = endStuckShutdown;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = quitOnSignal;
    for (const int quitSignal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(quitSignal, &action, nullptr);
    return notifier;
}

// How long the start waits for the players already running to tell what they play, at most.
constexpr int kFirstAnswerWaitMs = 500;

// Exit code of a display that is not started because another one already shows on its screen.
constexpr int kAlreadyShowingExitCode = 3;

// One display per screen of a desktop: a second one on the same screen says so and ends; one on another
// screen (screen = HDMI-1 beside the primary) is welcome. Only a desktop's screens count: an offscreen run
// shows nothing to anyone.
std::unique_ptr<qt::InstanceLock> lockScreen(const settings::ScreenChoice& choice, std::string& screenName)
{
    const QString platform = QGuiApplication::platformName();
    std::string display;
    if (platform == QLatin1String("xcb"))
        display = nonEmpty("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    else if (platform.startsWith(QLatin1String("wayland")))
        display = nonEmpty("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";
    else
        return nullptr;
    const QScreen* screen = qt::screenFor(choice);
    screenName = display + (screen ? " " + screen->name().toStdString() : std::string());
    return std::make_unique<qt::InstanceLock>(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(),
        qt::InstanceLock::keyFor(display, screen ? screen->name().toStdString() : std::string()));
}

// Whether this display may show on the screen it locked: not when another one holds the lock (one log line
// each way; a lock that cannot be had at all is no reason not to start).
bool screenIsOurs(const qt::InstanceLock* lock, const std::string& screenName)
{
    if (lock && lock->state() == qt::InstanceLock::State::taken) {
        const auto pid = lock->holderPid();
        log("ravezavo: another ravezavo already shows on screen " + escapedLogLine(screenName)
            + (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) + "; not starting a second one");
        return false;
    }
    if (lock && lock->state() == qt::InstanceLock::State::unavailable)
        log("ravezavo: cannot tell whether another ravezavo shows on this screen (" + escapedLogLine(lock->problem())
            + "); starting anyway");
    return true;
}

// The toolkit's choices that must be made before its application object exists.
void prepareToolkit()
{
    // Qt Quick's software renderer repaints only what changed, and the default composition is made for it:
    // through a rasterising GL driver (what a machine without a GPU has) the same scene costs several cores.
    // QT_QUICK_BACKEND or QSG_RHI_BACKEND still choose otherwise, for a machine with a GPU.
    if (!nonEmpty("QT_QUICK_BACKEND") && !nonEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    // The display takes no text, so it needs no input method, and under a compositor with no keyboard (weston's
    // headless backend, a kiosk screen) Qt 6.4's Wayland text-input support crashes at the first text item of
    // the composition. Qt's own compose table is what it uses where no input method is; one the user chose wins.
    if (!nonEmpty("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "compose");
}

// The log first, so that what start-up had to say (the toolkit's lines, the settings' warnings) reaches it.
void installLog(Backends& backends, const settings::StartUp& startUp)
{
    backends.log = std::make_shared<qt::SystemLog>();
    installBackends(backends); // from here on platform::log reaches the system log
    for (const auto& line : startupMessages())
        log(line);
    startupMessages().clear();
    qt::routeQtMessagesToLog();
    for (const auto& warning : startUp.warnings)
        log(warning);
}

// The desktop's services: the application, its window's screen, images, resources, notifications, the run
// loop, the cursor and the composition views.
void installDesktop(Backends& backends, const settings::Settings& chosen,
    const std::shared_ptr<InProcessNotificationCenter>& center, const std::shared_ptr<qt::QtApplication>& app)
{
    app->setScreenChoice(chosen.screen);
    backends.imageDecoder = std::make_shared<qt::QtImageDecoder>();
    backends.mainBundle = qt::DirectoryBundle::forRunningExecutable();
    if (chosen.composition)
        backends.mainBundle = std::make_shared<qt::ChosenCompositionBundle>(backends.mainBundle, *chosen.composition);
    backends.notificationCenter = center;
    backends.userNotificationCenter = std::make_shared<qt::QtUserNotifications>();
    backends.runLoop = std::make_shared<qt::QtRunLoop>();
    backends.cursor = std::make_shared<qt::QtCursor>();
    backends.application = app;
    backends.makeCompositionView = [watch = chosen.watchComposition](Rect frame) -> std::shared_ptr<CompositionView> {
        auto view = qt::QuickCompositionView::create(frame);
        view->setReloadOnChange(watch);
        return view;
    };
    installBackends(backends);
}

// The players: those on the session bus (and, with a broker, the leader that publishes what they show), or
// another display's through the broker. The system cannot tell them apart; the feeders follow the track
// through what this hands back.
std::shared_ptr<NowPlaying> startPlayers(Backends& backends, const settings::Settings& chosen,
    const std::shared_ptr<NotificationCenter>& center, QObject* owner)
{
    std::shared_ptr<NowPlaying> nowPlaying;
    if (chosen.source == settings::Settings::Source::mqtt) {
        const auto followed = mqtt::startFollower(chosen, chosen.mqttPassword, center, owner);
        backends.playerScripting = followed.playerScripting;
        backends.workspace = followed.workspace;
        nowPlaying = followed.nowPlaying;
    } else {
        const mpris::PlayerFilter playerFilter {chosen.players, chosen.ignorePlayers};
        const auto players
            = mpris::startPlayerBackends(center, playerFilter, std::int64_t {chosen.idleAfterMinutes} * 60 * 1000);
        backends.playerScripting = players.playerScripting;
        backends.workspace = players.workspace;
        nowPlaying = players.nowPlaying;
        if (chosen.mqtt)
            mqtt::startLeader(
                chosen, chosen.mqttPassword, center, players.playerScripting, players.playbackRate, owner);
        // The system takes its first look at the players once the window is up, and the mirror fills
        // asynchronously: without this the first frames would be the idle scene, the track a second later.
        mpris::awaitFirstAnswers(players, kFirstAnswerWaitMs);
    }
    installBackends(backends);
    return nowPlaying;
}

// The feeders of the inputs beyond the seven (the audio, the lyrics), beside the system's flow: each wraps
// the view maker, so that every view the system makes is fed. What comes back keeps them running.
std::shared_ptr<audio::AudioFeeder> attachFeeders(
    Backends& backends, const settings::Settings& chosen, std::shared_ptr<NowPlaying> nowPlaying, QObject* owner)
{
    // The default output's monitor, unless the audio setting is off.
    std::shared_ptr<audio::AudioFeeder> audioFeeder = audio::AudioFeeder::start(chosen.audio);
    backends.makeCompositionView = audio::feedEveryView(audioFeeder, std::move(backends.makeCompositionView));
    // The lyrics follow whichever source shows the track.
    const lyrics::LyricsSettings lyricsSettings {chosen.lyrics, QString::fromStdString(chosen.lyricsServer)};
    backends.makeCompositionView
        = lyrics::startLyrics(std::move(nowPlaying), lyricsSettings, owner, std::move(backends.makeCompositionView));
    installBackends(backends);
    return audioFeeder;
}

// Runs the application loop with the screen saver held off, then takes everything down while the toolkit
// still exists: the display first, then the services it used.
int run(Backends& backends, qt::QtApplication& app)
{
    const auto quitSignals = watchQuitSignals();
    int code = 0;
    {
        qt::ScreenSaverInhibitor screenSaver(QStringLiteral("ravezavo"), QStringLiteral("showing what is playing"));
        // Without a desktop's service (a plain X session) the X server still blanks the screen by itself.
        qt::X11ScreenSaverHold xScreenSaver;
        QObject::connect(&screenSaver, &qt::ScreenSaverInhibitor::answered, [&xScreenSaver](bool inhibited) {
            if (!inhibited)
                xScreenSaver.hold();
        });
        screenSaver.inhibit();
        code = app.run(Bundle::mainBundle()->pathForResource("MainMenu", "interface"));
    }
    app.shutDown();
    Backends logOnly;
    logOnly.log = backends.log;
    backends = {};
    installBackends(logOnly);
    // Shut down in order: what remains (the toolkit's own teardown, a sanitizer's leak check) is no stuck
    // display, and a late alarm must not turn a clean end into a failure.
    ::alarm(0);
    return code;
}

} // namespace

int applicationMain(int argc, char** argv)
{
    // The settings come first: --help, --version, a bad value, settings that do not hold together and
    // --list-players need no display.
    settings::StartUp startUp = settings::readStartUp(argc, argv);
    settings::checkBeforeShowing(startUp);
    if (startUp.exitCode)
        return settings::reportEarlyExit(startUp);
    const settings::Settings& chosen = startUp.settings;
    if (chosen.listPlayers) {
        QCoreApplication listing(argc, argv);
        return mpris::printSessionPlayers({chosen.players, chosen.ignorePlayers});
    }
    if (!displayRequested(argc, argv)) {
        std::fprintf(stderr,
            "ravezavo: no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop "
            "session, or choose a platform with -platform)\n");
        return 1;
    }

    // The toolkit and the display.
    prepareToolkit();
    const QtMessageHandler previousHandler = qInstallMessageHandler(startupMessageHandler);
    QGuiApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    if (chosen.listScreens) {
        std::fputs(qt::screenListing(chosen.screen).c_str(), stdout);
        return 0;
    }
    QGuiApplication::setApplicationName(QStringLiteral("ravezavo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ravezavo"));
    // Qt's raster engine splits large fills and image scaling into pieces for Qt's shared thread pool and
    // waits for them: on a many-core machine every full-screen repaint woke a thread per core, and switching
    // between them cost more than the drawing saved (measured in bench/program). One worker keeps the
    // frames as fast at a fraction of the cost. Nothing else of ours runs on the shared pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    Backends backends;
    installLog(backends, startUp);
    std::string screenName;
    const auto screenLock = lockScreen(chosen.screen, screenName); // held until the program ends
    if (!screenIsOurs(screenLock.get(), screenName))
        return kAlreadyShowingExitCode;

    // The desktop, the players, the feeders, each installed in turn; then the loop.
    auto center = std::make_shared<InProcessNotificationCenter>();
    auto app = std::make_shared<qt::QtApplication>();
    installDesktop(backends, chosen, center, app);
    auto nowPlaying = startPlayers(backends, chosen, center, &application);
    const auto audioFeeder = attachFeeders(backends, chosen, std::move(nowPlaying), QCoreApplication::instance());
    return run(backends, *app);
}

} // namespace platform
