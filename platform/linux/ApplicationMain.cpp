// The program's one way into the application loop: the only place where the real backends are installed.

#include "platform/Application.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/homeassistant/HomeAssistantListing.h"
#include "platform/homeassistant/HomeAssistantSource.h"
#include "platform/lyrics/LyricsBackend.h"
#include "platform/mpd/MpdListing.h"
#include "platform/mpd/MpdSource.h"
#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mqtt/MqttBackend.h"
#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"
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
#include "platform/snapcast/SnapcastListing.h"
#include "platform/snapcast/SnapcastSource.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>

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

mpris::Buses busesOf(const settings::Settings& chosen)
{
    using Bus = settings::Settings::PlayersBus;
    return {chosen.playersBus != Bus::system, chosen.playersBus != Bus::session};
}

snapcast::ClientOptions snapcastOptions(const settings::Settings::Server& server, const settings::Settings& chosen)
{
    snapcast::ClientOptions options;
    options.host = QString::fromStdString(server.host);
    options.port = server.port;
    options.follow = QString::fromStdString(chosen.snapcastClient.value_or(""));
    return options;
}

homeassistant::SourceOptions homeAssistantOptions(const settings::Settings& chosen)
{
    homeassistant::SourceOptions options;
    options.connection = mqtt::connectionFrom(chosen, chosen.mqttPassword);
    options.baseTopic = chosen.homeAssistantTopic.value_or(options.baseTopic);
    options.entities = chosen.homeAssistantEntities;
    options.url = QString::fromStdString(chosen.homeAssistantUrl);
    return options;
}

// --list-players: every source's players, and whether the settings let the display follow them; 0, or 1 when
// a bus could not be asked (a server that cannot be reached says so in its line).
int listPlayers(const settings::Settings& chosen)
{
    bool listed = true;
    std::string text;
    if (chosen.source == settings::Settings::Source::mqtt) {
        text = "source = mqtt: the display shows what its leader publishes on the broker\n";
    } else {
        if (chosen.busPlayers) {
            const auto buses = mpris::describeBusPlayers(busesOf(chosen), {chosen.players, chosen.ignorePlayers});
            listed = buses.listed;
            if (buses.listed)
                text += buses.text;
            else
                std::fputs(buses.text.c_str(), stderr);
        }
        for (const auto& server : chosen.mpdServers)
            text += mpd::describeServer({server.host, server.port, server.password});
        for (const auto& server : chosen.snapcastServers)
            text += snapcast::describeServer(snapcastOptions(server, chosen));
        if (chosen.homeAssistant && !chosen.mqtt) {
            text += "home-assistant  cannot be asked (no mqtt broker is set)\n";
        } else if (chosen.homeAssistant) {
            // The listing skips the start-up checks; the broker's password file is read here.
            settings::Settings withPassword = chosen;
            if (chosen.mqttPasswordFile)
                withPassword.mqttPassword = settings::readPasswordFile(*chosen.mqttPasswordFile).password;
            text += homeassistant::describeEntities(homeAssistantOptions(withPassword));
        }
    }
    std::fputs(text.c_str(), stdout);
    return listed ? 0 : 1;
}

// The players: this machine's sources (the MPRIS2 players on the buses, the music servers of `source`; with a
// broker, the leader that publishes what they show), or another display's through the broker. The system
// cannot tell them apart; the feeders follow the track through what this hands back. A leader takes the lyrics
// shown through `lyricsFound`, for its followers.
std::shared_ptr<NowPlaying> startPlayers(Backends& backends, const settings::Settings& chosen,
    const std::shared_ptr<NotificationCenter>& center, QObject* owner, lyrics::FoundText& lyricsFound)
{
    std::shared_ptr<NowPlaying> nowPlaying;
    if (chosen.source == settings::Settings::Source::mqtt) {
        const auto followed = mqtt::startFollower(chosen, chosen.mqttPassword, center, owner);
        backends.playerScripting = followed.playerScripting;
        backends.workspace = followed.workspace;
        nowPlaying = followed.nowPlaying;
    } else {
        // Every source fills one registry; one presenter chooses among all of their players and tells the
        // system. The owner ends the sources while Qt still exists; the proxies outlive them and then answer
        // as if no player ran.
        auto registry = std::make_shared<player::PlayerRegistry>();
        auto* presenter = new player::PlayerPresenter(registry, center,
            {mpris::BackendOptions {}.coalesceMs, mpris::BackendOptions {}.lengthOnlyPostMs,
                std::int64_t {chosen.idleAfterMinutes} * 60 * 1000},
            owner);
        if (chosen.busPlayers)
            mpris::startBusWatchers(
                busesOf(chosen), center, registry, presenter, {chosen.players, chosen.ignorePlayers});
        for (const auto& server : chosen.mpdServers) {
            mpd::SourceOptions options;
            options.client.server = {server.host, server.port, server.password};
            if (chosen.mpdMusicFolder)
                options.musicFolder = QString::fromStdString(*chosen.mpdMusicFolder);
            new mpd::MpdSource(options, registry, presenter, owner);
        }
        if (!chosen.snapcastServers.empty()) {
            // Covers at a stream's address, within the same limits as a player's.
            auto* covers = new mpris::ArtworkLoader(mpris::ArtworkLimits {}, owner);
            const snapcast::ArtworkFetch fetch = [covers](const QString& url, QObject* context, auto done) {
                covers->load(url, context, std::move(done));
            };
            for (const auto& server : chosen.snapcastServers)
                new snapcast::SnapcastSource(snapcastOptions(server, chosen), registry, presenter, fetch, owner);
        }
        if (chosen.homeAssistant)
            new homeassistant::HomeAssistantSource(homeAssistantOptions(chosen), registry, presenter, owner);
        backends.playerScripting = player::scriptingOf(registry);
        backends.workspace = player::workspaceOf(registry);
        nowPlaying = std::make_shared<player::PresenterNowPlaying>(presenter);
        if (chosen.mqtt) {
            const auto publishLyrics = mqtt::startLeader(
                chosen, chosen.mqttPassword, center, backends.playerScripting,
                [registry](std::string_view identity) { return registry->rate(identity); }, owner);
            // The followers show the lyrics this display found, for the track it publishes.
            lyricsFound = [publishLyrics](const track::NowPlayingTrack& track, bool synced, const std::string& text) {
                publishLyrics({track.name, track.artist, track.album, synced, text});
            };
        }
    }
    installBackends(backends);
    return nowPlaying;
}

// The feeders of the inputs beyond the seven (the audio, the lyrics), beside the system's flow: each wraps
// the view maker, so that every view the system makes is fed. What comes back keeps them running.
std::shared_ptr<audio::AudioFeeder> attachFeeders(Backends& backends, const settings::Settings& chosen,
    std::shared_ptr<NowPlaying> nowPlaying, lyrics::FoundText lyricsFound, QObject* owner)
{
    // The default output's monitor, unless the audio setting is off.
    std::shared_ptr<audio::AudioFeeder> audioFeeder = audio::AudioFeeder::start(chosen.audio);
    backends.makeCompositionView = audio::feedEveryView(audioFeeder, std::move(backends.makeCompositionView));
    // The lyrics follow whichever source shows the track.
    const lyrics::LyricsSettings lyricsSettings {chosen.lyrics, QString::fromStdString(chosen.lyricsServer)};
    backends.makeCompositionView = lyrics::startLyrics(
        std::move(nowPlaying), lyricsSettings, owner, std::move(backends.makeCompositionView), std::move(lyricsFound));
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
        return listPlayers(chosen);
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
    lyrics::FoundText lyricsFound;
    auto nowPlaying = startPlayers(backends, chosen, center, &application, lyricsFound);
    const auto audioFeeder
        = attachFeeders(backends, chosen, std::move(nowPlaying), std::move(lyricsFound), QCoreApplication::instance());
    return run(backends, *app);
}

} // namespace platform
