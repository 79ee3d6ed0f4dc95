// players_bench [--changes N] [--memory-changes M] [--coalesce-ms MS] [--elapsed-seconds S]
// A fake MPRIS2 player on a private dbus-daemon changes track; the real backend posts the notification and
// Notif sets the inputs of a recording composition view. Measures the time from the PropertiesChanged being
// sent to the last input set (median, 99th percentile), with a different local cover for every change, and
// the resident memory before and after many more changes. Then hostile players: the worst stall of a 10 ms
// timer on the GUI thread while a player sends huge texts and floods signals (first with a recording view, the
// backend's share; then the texts again through the real view and the default composition, drawn in a window
// until it shows them), and the resident memory after many distinct bus names came and went. Last, how far the
// elapsed time the default composition shows is from the player's own, with the program's timings, a player
// whose Position follows a real clock and tracks starting at every phase of the one-second poll.
#include "BenchSupport.h"
#include "DiscardingLog.h"
#include "FakeMprisPlayer.h"
#include "PrivateBus.h"
#include "TickGapMeter.h"

#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/mpris/MprisWatcher.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QuickCompositionView.h"
#include "src/Notif.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakeServices.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QVariantMap trackProperties(int index, const QString& artUrl)
{
    QVariantMap properties = testsupport::playingTrack(
        QStringLiteral("/bench/%1").arg(index), QStringLiteral("Track %1").arg(index), artUrl);
    return properties;
}

// The longest stall of the GUI thread beyond a 10 ms timer's own interval while `run` goes on (it runs the loop).
template <typename Run> qint64 worstStallMs(Run run)
{
    testsupport::TickGapMeter meter;
    run();
    return std::max<qint64>(meter.longestGapMs() - 10, 0);
}

QVariantMap metadataWith(int index, const QString& key, const QVariant& value)
{
    QVariantMap metadata = trackProperties(index, {}).value(QStringLiteral("Metadata")).toMap();
    metadata[key] = value;
    return {{QStringLiteral("Metadata"), metadata}};
}

// The default composition beside a player that plays for `seconds`, a new track every 5-9 s (a cover on every
// other one); the composition's running clock is compared with the player's every 97 ms.
int measureElapsed(
    std::shared_ptr<platform::InProcessNotificationCenter> center, int seconds, const std::string& composition)
{
    const auto saved = platform::installedBackends();
    platform::Backends backends = saved;
    backends.runLoop = std::make_shared<platform::qt::QtRunLoop>();
    platform::mpris::BackendOptions options; // the program's own timings
    auto watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    backends.playerScripting = watcher->playerScripting();
    backends.workspace = watcher->workspace();
    platform::installBackends(backends);

    auto view = platform::qt::QuickCompositionView::create({0, 0, 1280, 720});
    if (!view->loadCompositionFromFile(composition)) {
        std::fprintf(stderr, "the default composition did not load\n");
        return 1;
    }
    QQuickItem* scene = view->compositionItem();

    // The player's clock: its Position is what this timer says, to the millisecond.
    QElapsedTimer trackClock;
    double startedAt = 42.37; // the display comes up in the middle of a track
    trackClock.start();
    const auto truePosition = [&] { return startedAt + static_cast<double>(trackClock.nsecsElapsed()) / 1e9; };
    auto player = std::make_unique<testsupport::FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.elapsed"));
    player->properties = trackProperties(0, {});
    QTimer follow;
    follow.setInterval(2);
    QObject::connect(&follow, &QTimer::timeout,
        [&] { player->properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(truePosition() * 1e6)); });
    follow.start();

    auto notif = std::make_shared<Notif>();
    notif->setQc(view);
    notif->turnOnNotifications();
    notif->updateInitialStatus();

    QTemporaryDir dir;
    QImage cover(200, 200, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    const QString coverPath = dir.filePath(QStringLiteral("cover.png"));
    cover.save(coverPath, "PNG");

    std::vector<double> errors;
    int wholeSecondsDiffer = 0;
    int track = 1; // the one the player will change to next
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceChange;
    sinceChange.start();
    qint64 nextChangeMs = 6000;
    auto* random = QRandomGenerator::global();
    while (total.elapsed() < qint64 {seconds} * 1000) {
        testsupport::waitForEvents([&] { return false; }, 97);
        if (sinceChange.elapsed() >= nextChangeMs) {
            startedAt = 0;
            trackClock.restart();
            QVariantMap next
                = trackProperties(track, track % 2 ? QUrl::fromLocalFile(coverPath).toString() : QString());
            next[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(0));
            player->change(next);
            ++track;
            sinceChange.restart();
            nextChangeMs = 5000 + random->bounded(4000);
            continue;
        }
        // From the player's change until its notification has reached the scene, the scene still shows the
        // last track: that is the notification's latency, measured above, not the clock's error.
        if (scene->property("song").toString() != QStringLiteral("Track %1").arg(track - 1))
            continue;
        const double shown = scene->property("shownPosition").toDouble();
        const double real = truePosition();
        errors.push_back(shown - real);
        if (std::floor(shown) != std::floor(real))
            ++wholeSecondsDiffer;
    }
    if (errors.empty())
        return 1;
    std::vector<double> magnitudes;
    double sum = 0;
    for (double e : errors) {
        magnitudes.push_back(std::abs(e));
        sum += e;
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    const auto at
        = [&](double p) { return magnitudes[static_cast<size_t>(p * static_cast<double>(magnitudes.size() - 1))]; };
    std::printf("elapsed time shown by the default composition minus the player's (%zu samples over %d s, %d tracks): "
                "mean %+.3f s, |error| median %.3f s, p95 %.3f s, max %.3f s; the shown whole second differs from "
                "the player's in %.1f%% of samples\n",
        errors.size(), seconds, track, sum / static_cast<double>(errors.size()), at(0.5), at(0.95), at(1.0),
        100.0 * wholeSecondsDiffer / static_cast<double>(errors.size()));

    notif->turnOffNotifications();
    notif.reset();
    view.reset();
    player.reset();
    watcher.reset();
    platform::installBackends(saved);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program draws: Qt Quick's software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption changesOption(
        QStringLiteral("changes"), QStringLiteral("Timed track changes."), QStringLiteral("n"), QStringLiteral("1000"));
    QCommandLineOption memoryOption(QStringLiteral("memory-changes"),
        QStringLiteral("Track changes for the memory figure."), QStringLiteral("n"), QStringLiteral("10000"));
    QCommandLineOption coalesceOption(QStringLiteral("coalesce-ms"),
        QStringLiteral("Coalescing window (default: the program's)."), QStringLiteral("ms"),
        QString::number(platform::mpris::BackendOptions {}.coalesceMs));
    QCommandLineOption elapsedOption(QStringLiteral("elapsed-seconds"),
        QStringLiteral("How long to compare the shown elapsed time with the player's (0: not at all)."),
        QStringLiteral("s"), QStringLiteral("60"));
    QCommandLineOption compositionOption(QStringLiteral("composition"),
        QStringLiteral("The composition whose clock is compared (default: the source tree's)."), QStringLiteral("path"),
        QStringLiteral(RAVEZAVO_DEFAULT_COMPOSITION));
    QCommandLineOption elapsedOnlyOption(QStringLiteral("elapsed-only"), QStringLiteral("Only that comparison."));
    parser.addOptions(
        {changesOption, memoryOption, coalesceOption, elapsedOption, elapsedOnlyOption, compositionOption});
    parser.addHelpOption();
    parser.process(app);
    const int changes = parser.value(changesOption).toInt();
    const int memoryChanges = parser.value(memoryOption).toInt();

    testsupport::startPrivateBus();
    auto center = std::make_shared<platform::InProcessNotificationCenter>();
    platform::mpris::BackendOptions options;
    options.coalesceMs = parser.value(coalesceOption).toInt();
    auto watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);

    platform::Backends backends;
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    backends.mainBundle = std::make_shared<fakes::FakeBundle>();
    backends.log = std::make_shared<testsupport::DiscardingLog>();
    backends.notificationCenter = center;
    backends.userNotificationCenter = std::make_shared<fakes::FakeUserNotificationCenter>();
    backends.playerScripting = watcher->playerScripting();
    backends.workspace = watcher->workspace();
    platform::installBackends(backends);

    // More distinct covers than the artwork cache holds, so every change reads and decodes a file.
    QTemporaryDir dir;
    const std::vector<QString> covers = testsupport::writeCovers(dir.path(), 40);

    if (parser.isSet(elapsedOnlyOption)) {
        watcher.reset();
        const int result = measureElapsed(
            center, parser.value(elapsedOption).toInt(), parser.value(compositionOption).toStdString());
        platform::installBackends({});
        testsupport::stopPrivateBus();
        return result;
    }

    auto player = std::make_unique<testsupport::FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.bench"));
    player->properties = trackProperties(0, covers[0]);
    auto view = std::make_shared<fakes::FakeCompositionView>();
    auto notif = std::make_shared<Notif>();
    notif->setQc(view);
    notif->turnOnNotifications();
    if (!testsupport::waitForEvents([&] { return view->inputs.size() >= 8; }, 10000)) {
        std::fprintf(stderr, "the first track never reached the view\n");
        return 1;
    }

    int next = 1;
    auto change = [&]() -> qint64 {
        view->inputs.clear();
        QElapsedTimer timer;
        timer.start();
        player->change(trackProperties(next, covers[static_cast<size_t>(next) % covers.size()]));
        ++next;
        if (!testsupport::waitForEvents([&] { return view->inputs.size() >= 8; }, 10000))
            return -1;
        return timer.nsecsElapsed();
    };

    std::vector<qint64> latencies;
    for (int i = 0; i < changes; ++i) {
        const qint64 ns = change();
        if (ns < 0) {
            std::fprintf(stderr, "change %d never reached the view\n", i);
            return 1;
        }
        latencies.push_back(ns);
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return static_cast<double>(latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]) / 1e6;
    };
    if (!latencies.empty())
        std::printf("track change to last input (%d changes, coalescing window %d ms, local 300x300 PNG covers): "
                    "median %.2f ms, p99 %.2f ms, max %.2f ms\n",
            changes, options.coalesceMs, percentile(0.5), percentile(0.99), percentile(1.0));

    const long before = residentKilobytes();
    for (int i = 0; i < memoryChanges; ++i)
        if (change() < 0) {
            std::fprintf(stderr, "change %d never reached the view\n", i);
            return 1;
        }
    const long after = residentKilobytes();
    std::printf("resident memory: %ld kB before, %ld kB after %d more track changes (%+ld kB)\n", before, after,
        memoryChanges, after - before);

    // Hostile texts and a signal flood, sent from another thread as another process would (the sending side's
    // marshalling is not the display's).
    struct Hostile {
        const char* what;
        QVariantMap changed;
    };
    QStringList manyArtists;
    for (int i = 0; i < 10'000; ++i)
        manyArtists << QStringLiteral("Artist %1").arg(i);
    const Hostile hostile[] = {
        {"a 16 MB title",
            metadataWith(next++, QStringLiteral("xesam:title"), QString(16 * 1024 * 1024, QLatin1Char('t')))},
        {"200k combining marks",
            metadataWith(next++, QStringLiteral("xesam:title"), QStringLiteral("e") + QString(200'000, QChar(0x0301)))},
        {"10k artists", metadataWith(next++, QStringLiteral("xesam:artist"), manyArtists)},
    };
    for (const Hostile& h : hostile) {
        const qint64 stall = worstStallMs([&] {
            view->inputs.clear();
            std::thread sender([&] { player->announce(h.changed); });
            const bool shown = testsupport::waitForEvents([&] { return view->inputs.size() >= 8; }, 30000);
            sender.join();
            if (!shown)
                std::fprintf(stderr, "%s never reached the view\n", h.what);
        });
        std::printf("worst GUI stall while a player sends %s: %lld ms\n", h.what, static_cast<long long>(stall));
    }
    // The same texts through the display itself: the default composition lays them out, fits them and draws
    // them. Each is measured until the composition shows it (after its fade) and one more second of drawing.
    {
        QQuickWindow window;
        window.resize(1920, 1080);
        const auto real = platform::qt::QuickCompositionView::create({0, 0, 1920, 1080});
        real->quickItem()->setParentItem(window.contentItem());
        window.show();
        if (!real->loadCompositionFromFile(std::string(RAVEZAVO_DEFAULT_COMPOSITION)) || !real->startRendering()) {
            std::fprintf(stderr, "the default composition did not load\n");
            return 1;
        }
        notif->setQc(real);
        struct Shown {
            const char* what;
            QVariantMap changed;
            const char* property; // the composition's text that shows it
            QString start; // how it starts once shown
        };
        const Shown texts[] = {
            {"a 16 MB title",
                metadataWith(next++, QStringLiteral("xesam:title"), QString(16 * 1024 * 1024, QLatin1Char('t'))),
                "shownSong", QStringLiteral("tttt")},
            {"200k combining marks",
                metadataWith(
                    next++, QStringLiteral("xesam:title"), QStringLiteral("e") + QString(200'000, QChar(0x0301))),
                "shownSong", QStringLiteral("e") + QChar(0x0301)},
            {"4,096 characters of letters with 30 marks each",
                metadataWith(next++, QStringLiteral("xesam:title"),
                    (QStringLiteral("e") + QString(30, QChar(0x0301))).repeated(200)),
                "shownSong", QStringLiteral("e") + QString(30, QChar(0x0301)) + QStringLiteral("e")},
            {"10k artists", metadataWith(next++, QStringLiteral("xesam:artist"), manyArtists), "shownArtist",
                QStringLiteral("Artist 0, Artist 1,")},
        };
        for (const Shown& t : texts) {
            bool shown = false;
            const qint64 stall = worstStallMs([&] {
                std::thread sender([&] { player->announce(t.changed); });
                shown = testsupport::waitForEvents(
                    [&] { return real->compositionItem()->property(t.property).toString().startsWith(t.start); },
                    30000);
                sender.join();
                testsupport::waitForEvents([] { return false; }, 1000);
            });
            if (!shown)
                std::fprintf(stderr, "%s never reached the composition\n", t.what);
            std::printf("worst GUI stall while a player sends %s, through the default composition drawn at 1920x1080: "
                        "%lld ms\n",
                t.what, static_cast<long long>(stall));
        }
        notif->setQc(view);
    }
    {
        std::atomic<bool> flooding {true};
        std::atomic<int> sent {0};
        const qint64 stall = worstStallMs([&] {
            std::thread flood([&] {
                // 10,000 a second for two seconds: a position and a rate, as a misbehaving player would.
                QElapsedTimer paced;
                paced.start();
                while (sent < 20'000) {
                    if (paced.nsecsElapsed() < qint64 {sent} * 100'000) {
                        std::this_thread::yield();
                        continue;
                    }
                    player->announce({{QStringLiteral("Rate"), 1.0 + (sent % 2) * 0.5},
                        {QStringLiteral("Position"), QVariant::fromValue(qlonglong(sent) * 1000)}});
                    ++sent;
                }
                flooding = false;
            });
            testsupport::waitForEvents([&] { return !flooding; }, 60000);
            flood.join();
        });
        std::printf("worst GUI stall during a 10k/s PropertiesChanged flood (%d signals): %lld ms\n", sent.load(),
            static_cast<long long>(stall));
    }

    // Browsers make a new bus name for every tab: names that come and go must leave nothing behind.
    {
        auto tabs = std::make_unique<testsupport::FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.tabs"));
        tabs->properties = trackProperties(0, {});
        auto comeAndGo = [&](int from, int count) {
            for (int i = from; i < from + count; ++i) {
                const QString name = QStringLiteral("org.mpris.MediaPlayer2.chromium.instance%1").arg(i);
                tabs->connection().interface()->registerService(name);
                tabs->connection().interface()->unregisterService(name);
                if (i % 100 == 0)
                    QCoreApplication::processEvents();
            }
            testsupport::waitForEvents([&] { return watcher->settled() && watcher->namesTracked() <= 2; }, 30000);
        };
        comeAndGo(0, 2'000); // warm-up: the allocator's and the bus library's own first growth
        const long namesBefore = residentKilobytes();
        comeAndGo(2'000, 20'000);
        const long namesAfter = residentKilobytes();
        std::printf("resident memory: %ld kB before, %ld kB after 20,000 distinct bus names came and went (%+ld kB), "
                    "%zu names still tracked\n",
            namesBefore, namesAfter, namesAfter - namesBefore, watcher->namesTracked());
    }

    notif->turnOffNotifications();
    notif.reset();
    player.reset();
    watcher.reset();
    int result = 0;
    if (const int elapsedSeconds = parser.value(elapsedOption).toInt(); elapsedSeconds > 0)
        result = measureElapsed(center, elapsedSeconds, parser.value(compositionOption).toStdString());
    platform::installBackends({});
    testsupport::stopPrivateBus();
    return result;
}
