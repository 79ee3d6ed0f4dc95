// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The program's one way into the application loop: the only place where the real backends are installed.

#include "platform/Application.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/PlaybackFeeder.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/homeassistant/HomeAssistantListing.h"
#include "platform/homeassistant/HomeAssistantSource.h"
#include "platform/lyrics/LyricsBackend.h"
#include "platform/mpd/MpdListing.h"
#include "platform/mpd/MpdSource.h"
#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mqtt/MqttBackend.h"
#include "platform/player/Controller.h"
#include "platform/player/NowPlayingHub.h"
#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"
#include "platform/player/UpNextFeeder.h"
#include "platform/qt/ChosenCompositionBundle.h"
#include "platform/qt/CompositionCatalog.h"
#include "platform/qt/ControlKeys.h"
#include "platform/qt/DirectoryBundle.h"
#include "platform/qt/InstanceLock.h"
#include "platform/qt/QrCodeImage.h"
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
#include <QImage>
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
    // Only the first request counts: it starts the clean way out and the count. Repeats while that is under
    // way change nothing (a stream of them must neither keep putting the end off nor end the loops the clean
    // way out itself runs).
    if (quitRequested.exchange(true))
        return;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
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
        logs::screens.error("ravezavo: another ravezavo already shows on screen " + escapedLogLine(screenName)
            + (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) + "; not starting a second one");
        return false;
    }
    if (lock && lock->state() == qt::InstanceLock::State::unavailable)
        logs::screens.warning("ravezavo: cannot tell whether another ravezavo shows on this screen ("
            + escapedLogLine(lock->problem()) + "); starting anyway");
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
        logs::settings.warning(warning);
}

// The desktop's services: the application, its window's screen, images, resources, notifications, the run
// loop, the cursor and the composition views.
// The view the system shows, for a scene chosen by a command (composition NAME).
using ShownView = std::shared_ptr<std::weak_ptr<qt::QuickCompositionView>>;

void installDesktop(Backends& backends, const settings::Settings& chosen,
    const std::shared_ptr<InProcessNotificationCenter>& center, const std::shared_ptr<qt::QtApplication>& app,
    const QImage& qrCode, const ShownView& shownView)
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
    backends.makeCompositionView = [watch = chosen.watchComposition, qrCode, qrLabel = chosen.qrLabel, shownView](
                                       Rect frame) -> std::shared_ptr<CompositionView> {
        auto view = qt::QuickCompositionView::create(frame);
        view->setReloadOnChange(watch);
        if (!qrCode.isNull()) {
            view->pinImage("QrCode", qrCode);
            if (qrLabel)
                view->pinText("QrLabel", *qrLabel);
        }
        *shownView = view;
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
// cannot tell them apart; the feeders follow the track through what this hands back.
std::shared_ptr<NowPlaying> startPlayers(Backends& backends, const settings::Settings& chosen,
    const std::shared_ptr<NotificationCenter>& center, const mqtt::RoomControl& roomControl, QObject* owner,
    lyrics::FoundText& lyricsFound)
{
    std::shared_ptr<NowPlaying> nowPlaying;
    if (chosen.source == settings::Settings::Source::mqtt) {
        const auto followed = mqtt::startFollower(chosen, chosen.mqttPassword, center, roomControl, owner);
        backends.playerScripting = followed.playerScripting;
        backends.workspace = followed.workspace;
        nowPlaying = followed.nowPlaying;
        // A follower has no player to start: its idle scene names the room it waits in instead.
        backends.makeCompositionView = [room = mqtt::roomName(chosen), make = backends.makeCompositionView](
                                           Rect frame) -> std::shared_ptr<CompositionView> {
            auto view = make(frame);
            if (view)
                view->setValueForInputKey(room, "Room");
            return view;
        };
    } else {
        // Every source fills one registry; one presenter chooses among all of their players and tells the
        // system. The owner ends the sources while Qt still exists; the proxies outlive them and then answer
        // as if no player ran.
        auto registry = std::make_shared<player::PlayerRegistry>();
        auto* presenter = new player::PlayerPresenter(registry, center,
            {mpris::BackendOptions {}.coalesceMs, mpris::BackendOptions {}.lengthOnlyPostMs,
                std::int64_t {chosen.idleAfterMinutes} * 60 * 1000},
            owner);
        std::vector<mpris::MprisWatcher*> watchers;
        if (chosen.busPlayers)
            watchers = mpris::startBusWatchers(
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
                [registry](std::string_view identity) { return registry->rate(identity); }, roomControl, owner);
            // The followers show the lyrics this display found, for the track it publishes.
            lyricsFound = [publishLyrics](const track::NowPlayingTrack& track, bool synced, const std::string& text) {
                publishLyrics({track.name, track.artist, track.album, synced, text});
            };
        }
        // The system takes its first look at the players once the window is up, and the buses' mirrors fill
        // asynchronously: without this the first frames would be the idle scene, the track a second later.
        mpris::awaitFirstAnswers(watchers, presenter, kFirstAnswerWaitMs);
    }
    installBackends(backends);
    return nowPlaying;
}

// Keys on the display and commands from the broker act on the shown player through its source, and choose
// among the scenes, beside the system's classes.
std::shared_ptr<player::Controller> makeController(const ShownView& shownView)
{
    const auto catalog = std::make_shared<qt::CompositionCatalog>(qt::CompositionCatalog::forRunningExecutable());
    return std::make_shared<player::Controller>([shownView, catalog](const std::string& name) {
        const auto path = catalog->find(name);
        if (!path)
            return false;
        if (const auto view = shownView->lock())
            view->showComposition(*path);
        return true;
    });
}

// The feeders of the inputs beyond the seven (the audio, the lyrics, the next track, the playback's state and
// fraction of a second), beside the system's flow: each wraps the view maker, so that every view the system
// makes is fed. What comes back keeps them running.
struct Feeders {
    std::shared_ptr<audio::AudioFeeder> audio;
    std::shared_ptr<player::NowPlayingHub> nowPlaying;
    std::shared_ptr<player::UpNextFeeder> upNext;
};
Feeders attachFeeders(Backends& backends, const settings::Settings& chosen, std::shared_ptr<NowPlaying> nowPlaying,
    const std::shared_ptr<NotificationCenter>& center, lyrics::FoundText lyricsFound, QObject* owner)
{
    Feeders feeders;
    // The default output's monitor, unless the audio setting is off.
    feeders.audio = audio::AudioFeeder::start(chosen.audio);
    backends.makeCompositionView = audio::feedEveryView(feeders.audio, std::move(backends.makeCompositionView));
    // The lyrics and the next track follow whichever source shows the track, each with a listener of its own.
    feeders.nowPlaying = player::NowPlayingHub::of(std::move(nowPlaying));
    feeders.upNext = std::make_shared<player::UpNextFeeder>(feeders.nowPlaying->follower());
    feeders.upNext->start();
    backends.makeCompositionView
        = [weakUpNext = std::weak_ptr(feeders.upNext), makeView = std::move(backends.makeCompositionView)](Rect frame) {
              auto view = makeView(frame);
              if (const auto feeder = weakUpNext.lock(); feeder && view)
                  feeder->attachView(view);
              return view;
          };
    const lyrics::LyricsSettings lyricsSettings {chosen.lyrics, QString::fromStdString(chosen.lyricsServer)};
    backends.makeCompositionView = lyrics::startLyrics(feeders.nowPlaying->follower(), lyricsSettings, owner,
        std::move(backends.makeCompositionView), std::move(lyricsFound));
    // Whether the shown player is stopped or paused, and its position's fraction, from the same notifications.
    backends.makeCompositionView = [feeder = std::make_shared<PlaybackFeeder>(center),
                                       make = std::move(backends.makeCompositionView)](Rect frame) {
        auto view = make(frame);
        feeder->attachView(view);
        return view;
    };
    installBackends(backends);
    return feeders;
}

// What the display is to show, made from the settings before anything starts: the scene a name finds (once,
// at start-up; watch-composition watches that folder), and the QR code. A name no folder has, or a QR text
// that cannot be had or does not fit, stops start-up here (exit code 2); the QR code's text is never
// repeated (a Wi-Fi string holds the network's password).
void prepareShow(settings::StartUp& startUp, QImage& qrCode)
{
    settings::Settings& chosen = startUp.settings;
    const auto refuse = [&startUp](std::string line) {
        startUp.errorLine = "ravezavo: " + std::move(line);
        startUp.exitCode = 2;
    };
    if (chosen.compositionName) {
        chosen.composition = qt::CompositionCatalog::forRunningExecutable().find(*chosen.compositionName);
        if (!chosen.composition)
            return refuse("no composition is called " + escapedLogLine(*chosen.compositionName)
                + " (ravezavo --list-compositions lists those there are)");
    }
    if (chosen.qrFile) {
        auto read = qt::readQrFile(*chosen.qrFile);
        if (!read.text)
            return refuse(escapedLogLine(read.error));
        chosen.qr = std::move(read.text);
    }
    if (chosen.qr) {
        qrCode = qt::qrCodeImage(*chosen.qr);
        if (qrCode.isNull())
            return refuse("the QR code's text does not fit in a QR code");
    }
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
    if (!startUp.exitCode && startUp.settings.listCompositions) {
        std::fputs(qt::CompositionCatalog::forRunningExecutable().listing().c_str(), stdout);
        return 0;
    }
    QImage qrCode;
    if (!startUp.exitCode && !startUp.settings.listPlayers)
        prepareShow(startUp, qrCode);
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
    const auto shownView = std::make_shared<std::weak_ptr<qt::QuickCompositionView>>();
    installDesktop(backends, chosen, center, app, qrCode, shownView);
    const auto controller = makeController(shownView);
    qt::ControlKeys controlKeys(controller);
    application.installEventFilter(&controlKeys);
    const mqtt::RoomControl roomControl {qt::CompositionCatalog::forRunningExecutable().names(),
        [weak = std::weak_ptr(controller)](const player::Command& command) {
            if (const auto alive = weak.lock())
                alive->handle(command);
        }};
    lyrics::FoundText lyricsFound;
    auto nowPlaying = startPlayers(backends, chosen, center, roomControl, &application, lyricsFound);
    controller->setShown(nowPlaying);
    const auto feeders = attachFeeders(
        backends, chosen, std::move(nowPlaying), center, std::move(lyricsFound), QCoreApplication::instance());
    const int code = run(backends, *app);
    // A composition the settings name that is missing or does not load is a bad setting, which only an edit
    // mends: the user unit does not start it again for that status.
    if (chosen.composition && app->launchFailed()) {
        logs::settings.error("ravezavo: the composition " + escapedLogLine(*chosen.composition)
            + " named in the settings does not load; see the lines above");
        return 2;
    }
    return code;
}

} // namespace platform
