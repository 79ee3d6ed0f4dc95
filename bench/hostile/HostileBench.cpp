// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// hostile_bench [--case NAME]... [--runs N]
// Hostile players against the display as it runs: the real MPRIS2 backend on a private dbus-daemon, Notif,
// and the default composition drawn in a 1920x1080 window with Qt Quick's software renderer. The players live
// on a thread of their own with its own event loop, as another process would, so that nothing they do is
// counted as the display's. Each case gives the GUI thread's worst gap (a 10 ms timer's longest wait beyond
// its interval) and, where it applies, how long after the player's last word the composition shows it.
//   flood-newcomer  10,000 PropertiesChanged a second for 3 s from one player, its last one a new title,
//                   then a second player appears
//   flood           the same flood without the newcomer
//   track-flood(-newcomer)  the same with a new track in every signal
//   emoji           titles of 4,096 regional indicators, one ZWJ cluster of 2,000 code points, 1,000 family emoji
//   artwork         8000x8000 covers (progressive JPEG, PNG) as files, and a 20 MB data: URL
//   broker-flood    30,000 track messages from a rogue publisher on a broker, against a follower (QoS 1, paced
//                   by the broker's acknowledgements; broker-flood-qos0: at QoS 0, as fast as the socket takes)
//   huge            1,000,000 artists, 100,000 metadata keys, 16 MB in artist, album and asText
#include "BenchSupport.h"
#include "FakeMprisPlayer.h"
#include "PrivateBus.h"
#include "TickGapMeter.h"

#include "MosquittoBroker.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"

#include "platform/mpris/MprisWatcher.h"
#include "platform/mqtt/MqttConnection.h"
#include "platform/mqtt/MqttFollower.h"
#include "platform/mqtt/TrackMessage.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QuickCompositionView.h"
#include "src/Notif.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeServices.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The program's log lines go to standard error with --log, and nowhere otherwise.
class BenchLog final : public platform::LogSink {
public:
    static inline bool shown = false;
    void write(std::string_view line) override
    {
        if (shown)
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
};

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The fake players' own thread: they answer calls there, whatever the GUI thread is doing.
class PlayerThread {
public:
    PlayerThread()
    {
        thread_.start();
        context_.moveToThread(&thread_);
    }
    ~PlayerThread()
    {
        run([this] { players_.clear(); });
        thread_.quit();
        thread_.wait();
    }
    // Runs `work` there and waits for it: for setting up, outside what is measured.
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }
    // Runs `work` there without waiting.
    void post(std::function<void()> work) { QMetaObject::invokeMethod(&context_, std::move(work)); }
    testsupport::FakeMprisPlayer* add(const QString& name, QVariantMap properties)
    {
        testsupport::FakeMprisPlayer* made = nullptr;
        run([&] {
            players_.push_back(std::make_unique<testsupport::FakeMprisPlayer>(name));
            players_.back()->properties = std::move(properties);
            made = players_.back().get();
        });
        return made;
    }

private:
    QThread thread_;
    QObject context_;
    std::vector<std::unique_ptr<testsupport::FakeMprisPlayer>> players_;
};

QVariantMap metadataOf(const QVariantMap& properties)
{
    return properties.value(QStringLiteral("Metadata")).toMap();
}

QVariantMap withMetadata(QVariantMap metadata)
{
    return {{QStringLiteral("Metadata"), metadata}};
}

QVariantMap track(int index, const QString& title, const QString& artUrl = {})
{
    return testsupport::playingTrack(QStringLiteral("/hostile/%1").arg(index), title, artUrl);
}

struct Display {
    std::shared_ptr<platform::InProcessNotificationCenter> center;
    std::unique_ptr<platform::mpris::MprisWatcher> watcher;
    std::unique_ptr<platform::mqtt::MqttFollower> follower;
    std::unique_ptr<QQuickWindow> window;
    std::shared_ptr<platform::qt::QuickCompositionView> view;
    std::shared_ptr<Notif> notif;

    QString shown(const char* property) const { return view->compositionItem()->property(property).toString(); }
    // What an input of the composition holds now.
    QVariant input(const char* key) const
    {
        const QQmlContext* context = QQmlEngine::contextForObject(view->compositionItem());
        const auto* inputs = context ? context->contextProperty(QStringLiteral("inputs")).value<QObject*>() : nullptr;
        return inputs ? inputs->property(key) : QVariant();
    }
};

// The display, fed by the players on the bus, or by a follower of a broker at `brokerPort`.
std::unique_ptr<Display> startDisplay(int brokerPort = 0)
{
    auto display = std::make_unique<Display>();
    display->center = std::make_shared<platform::InProcessNotificationCenter>();
    if (brokerPort > 0) {
        platform::mqtt::FollowerOptions options;
        options.connection.host = "127.0.0.1";
        options.connection.port = brokerPort;
        options.topics = {"ravezavo/bench"};
        display->follower = std::make_unique<platform::mqtt::MqttFollower>(options, display->center);
    } else {
        display->watcher = std::make_unique<platform::mpris::MprisWatcher>(
            QDBusConnection::sessionBus(), display->center, platform::mpris::BackendOptions {});
    }
    platform::Backends backends;
    backends.runLoop = std::make_shared<platform::qt::QtRunLoop>();
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    backends.mainBundle = std::make_shared<fakes::FakeBundle>();
    backends.log = std::make_shared<BenchLog>();
    backends.notificationCenter = display->center;
    backends.userNotificationCenter = std::make_shared<fakes::FakeUserNotificationCenter>();
    backends.playerScripting
        = display->follower ? display->follower->playerScripting() : display->watcher->playerScripting();
    backends.workspace = display->follower ? display->follower->workspace() : display->watcher->workspace();
    platform::installBackends(backends);

    display->window = std::make_unique<QQuickWindow>();
    display->window->resize(1920, 1080);
    display->view = platform::qt::QuickCompositionView::create({0, 0, 1920, 1080});
    display->view->quickItem()->setParentItem(display->window->contentItem());
    display->window->show();
    if (!display->view->loadCompositionFromFile(std::string(RAVEZAVO_DEFAULT_COMPOSITION))
        || !display->view->startRendering()) {
        std::fprintf(stderr, "the default composition did not load\n");
        return nullptr;
    }
    display->notif = std::make_shared<Notif>();
    display->notif->setQc(display->view);
    display->notif->turnOnNotifications();
    display->notif->updateInitialStatus();
    return display;
}

void stopDisplay(std::unique_ptr<Display> display)
{
    display->notif->turnOffNotifications();
    display->notif.reset();
    display->view.reset();
    display->window.reset();
    display->watcher.reset();
    display->follower.reset();
    platform::installBackends({});
}

// The worst stall of the GUI thread while `run` goes on (it runs the event loop itself); `breakdown`, when
// given, is told how much of that gap the thread ran and how much it waited for a core.
template <typename Run> qint64 worstStallMs(Run run, std::string* breakdown = nullptr)
{
    testsupport::TickGapMeter meter;
    run();
    if (breakdown)
        *breakdown = " (of the gap: " + std::to_string(meter.longestGapRunningMs()) + " ms running, "
            + std::to_string(meter.longestGapQueuedMs()) + " ms waiting for a core)";
    return std::max<qint64>(meter.longestGapMs() - 10, 0);
}

constexpr int kFloodSignals = 30'000;

// What a player process does on its own: floods when told to on its standard input, then says so.
int servePlayer(const QString& name, const QString& title)
{
    testsupport::FakeMprisPlayer player(name, false, false, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    player.properties = track(0, title);
    const QVariantMap metadata = metadataOf(track(0, {}));
    std::printf("ready\n");
    std::fflush(stdout);
    std::unique_ptr<testsupport::FakeMprisPlayer> newcomer;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        if (std::strncmp(line, "flood", 5) != 0)
            return;
        // "flood metadata": every signal a new track; "flood": a position and a rate, every 1,000th a new track.
        const bool everyOneATrack = std::strstr(line, "metadata") != nullptr;
        QElapsedTimer paced;
        paced.start();
        for (int sent = 0; sent < kFloodSignals; ++sent) {
            while (paced.nsecsElapsed() < qint64 {sent} * 100'000)
                std::this_thread::yield();
            if (everyOneATrack || sent % 1000 == 999) {
                QVariantMap next = metadata;
                next[QStringLiteral("xesam:title")]
                    = sent == kFloodSignals - 1 ? QStringLiteral("Flood last") : QStringLiteral("Flood %1").arg(sent);
                next[QStringLiteral("mpris:trackid")]
                    = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/flood/%1").arg(sent)));
                player.announce(withMetadata(next));
            } else {
                player.announce({{QStringLiteral("Rate"), 1.0 + (sent % 2) * 0.5},
                    {QStringLiteral("Position"), QVariant::fromValue(qlonglong(sent) * 1000)}});
            }
        }
        // "... newcomer": right after the last signal, while the display may still be behind, a second player.
        if (std::strstr(line, "newcomer")) {
            newcomer = std::make_unique<testsupport::FakeMprisPlayer>(QStringLiteral("org.mpris.MediaPlayer2.newcomer"),
                false, false, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
            newcomer->properties = track(1, QStringLiteral("Newcomer"));
        }
        player.connection().interface()->isServiceRegistered(name); // a round trip: everything sent is out
        std::printf("flooded\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

// The time on the machine's monotonic clock, the same in every process: the publisher, the plain subscriber
// and the display compare their moments by it.
qint64 machineNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The rogue publisher and the plain subscriber are other programs on the broker: they speak through the client
// library directly, not through the display's connection (which tells nothing of when a message left).
struct BrokerClient {
    mosquitto* client = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    bool subscribed = false;
    // Per message id (they count from 1 and do not wrap within a flood): when the library sent it (it says so in
    // its debug log as it hands a PUBLISH to the socket, at QoS 1 only once fewer than 20 are unacknowledged),
    // and when it was done with it (QoS 1: the broker acknowledged it; QoS 0: it is written on the socket).
    std::vector<qint64> sendingNs = std::vector<qint64>(65536, -1);
    std::vector<qint64> doneNs = std::vector<qint64>(65536, -1);

    explicit BrokerClient(int port)
    {
        mosquitto_lib_init();
        client = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(client, [](mosquitto*, void* self, int code) {
            auto& me = *static_cast<BrokerClient*>(self);
            std::lock_guard lock(me.mutex);
            me.connected = code == 0;
            me.changed.notify_all();
        });
        mosquitto_subscribe_callback_set(client, [](mosquitto*, void* self, int, int, const int*) {
            auto& me = *static_cast<BrokerClient*>(self);
            std::lock_guard lock(me.mutex);
            me.subscribed = true;
            me.changed.notify_all();
        });
        mosquitto_publish_callback_set(client, [](mosquitto*, void* self, int id) {
            auto& me = *static_cast<BrokerClient*>(self);
            std::lock_guard lock(me.mutex);
            me.doneNs[static_cast<std::size_t>(id) % me.doneNs.size()] = machineNs();
            me.changed.notify_all();
        });
        mosquitto_log_callback_set(client, [](mosquitto*, void* self, int, const char* line) {
            const char* sending = std::strstr(line, "sending PUBLISH");
            const char* idAt = sending ? std::strstr(sending, ", m") : nullptr;
            int id = 0;
            if (!idAt || std::sscanf(idAt, ", m%d,", &id) != 1)
                return;
            auto& me = *static_cast<BrokerClient*>(self);
            std::lock_guard lock(me.mutex);
            me.sendingNs[static_cast<std::size_t>(id) % me.sendingNs.size()] = machineNs();
        });
        if (mosquitto_connect(client, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS)
            mosquitto_loop_start(client);
    }
    ~BrokerClient()
    {
        mosquitto_disconnect(client);
        mosquitto_loop_stop(client, false);
        mosquitto_destroy(client);
    }
    template <typename Done> bool waitFor(Done done, int timeoutMs)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
};

constexpr char kFloodTopic[] = "ravezavo/bench";

// What a rogue publisher does: connects to the broker at `port`, says the leader is online, and on a line on
// its standard input publishes 30,000 track messages at `qos` as fast as the library takes them, the last one
// "Flood last". At QoS 1 the library keeps 20 unacknowledged (as every client of it does, the leader too), so
// the flood leaves at the pace of the broker's acknowledgements, well after the last publish call returned.
// It answers "flooded QUEUED SENT DONE": when the last one was handed to the library, when it left, and when the
// library was done with it.
int servePublisher(int port, int qos)
{
    BrokerClient publisher(port);
    if (!publisher.waitFor([&] { return publisher.connected; }, 10000))
        return 1;
    const platform::mqtt::Topics topics {kFloodTopic};
    // Each with an artist of a thousand characters, as long texts cost the display a layout each.
    const std::string artist = QStringLiteral("Some Artist ").repeated(85).toStdString();
    const auto trackNamed = [&artist](const QString& title) {
        platform::mqtt::TrackMessage message;
        message.hasTrack = true;
        message.title = title.toStdString();
        message.artist = artist;
        message.album = "Album";
        message.durationMs = 215'000;
        message.state = platform::mqtt::TrackMessage::State::playing;
        return platform::mqtt::encodeTrack(message);
    };
    const auto publish = [&](const std::string& topic, const QByteArray& payload, int quality, bool retain) {
        int id = 0;
        mosquitto_publish(publisher.client, &id, topic.c_str(), static_cast<int>(payload.size()), payload.constData(),
            quality, retain);
        return id;
    };
    publish(topics.status(), platform::mqtt::kOnline, 1, true);
    const int started = publish(topics.track(), trackNamed(QStringLiteral("Start")), 1, true);
    if (!publisher.waitFor([&] { return publisher.doneNs[static_cast<std::size_t>(started)] >= 0; }, 10000))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        int last = 0;
        for (int i = 1; i <= kFloodSignals; ++i)
            last = publish(topics.track(),
                trackNamed(i == kFloodSignals ? QStringLiteral("Flood last") : QStringLiteral("Flood %1").arg(i)), qos,
                false);
        const qint64 queuedNs = machineNs();
        const auto index = static_cast<std::size_t>(last);
        publisher.waitFor([&] { return publisher.doneNs[index] >= 0; }, 60000);
        std::lock_guard lock(publisher.mutex);
        const qint64 sentNs = qos > 0 ? publisher.sendingNs[index] : publisher.doneNs[index];
        std::printf("flooded %lld %lld %lld\n", static_cast<long long>(queuedNs), static_cast<long long>(sentNs),
            static_cast<long long>(publisher.doneNs[index]));
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

// A plain subscriber beside the follower, on the same broker: the moment it gets "Flood last" is when the
// broker delivered it, whatever the display does. It answers "got NS"; it ends when its standard input does.
int serveWitness(int port)
{
    BrokerClient witness(port);
    mosquitto_message_callback_set(witness.client, [](mosquitto*, void*, const mosquitto_message* message) {
        const std::string_view payload(static_cast<const char*>(message->payload), message->payloadlen);
        if (payload.find("\"Flood last\"") != std::string_view::npos) {
            std::printf("got %lld\n", static_cast<long long>(machineNs()));
            std::fflush(stdout);
        }
    });
    if (!witness.waitFor([&] { return witness.connected; }, 10000))
        return 1;
    const std::string topic = platform::mqtt::Topics {kFloodTopic}.track();
    mosquitto_subscribe(witness.client, nullptr, topic.c_str(), 1);
    if (!witness.waitFor([&] { return witness.subscribed; }, 10000))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) { }
    return 0;
}

// A player in a process of its own (this program again), as a hostile player would be.
class PlayerProcess {
public:
    PlayerProcess(const QString& name, const QString& title)
        : PlayerProcess({QStringLiteral("--serve-player"), name, QStringLiteral("--title"), title})
    {
    }
    explicit PlayerProcess(const QStringList& arguments)
    {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~PlayerProcess()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    bool waitFor(const char* word, int timeoutMs) { return nextLine(timeoutMs) == word; }
    // The next line it says, trimmed; empty after `timeoutMs` without one.
    QByteArray nextLine(int timeoutMs)
    {
        testsupport::waitForEvents([&] { return process_.canReadLine(); }, timeoutMs);
        return process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
    }
    bool canReadLine() const { return process_.canReadLine(); }
    void tell(const char* line) { process_.write(line); }

private:
    QProcess process_;
};

// 10,000 PropertiesChanged a second for 3 s (a position and a rate, every 1,000th a new title), the last one
// the title "Flood last"; then, with `newcomer`, a second player appears.
int flood(bool newcomer, bool tracks)
{
    PlayerProcess flooder(QStringLiteral("org.mpris.MediaPlayer2.flooder"), QStringLiteral("Start"));
    if (!flooder.waitFor("ready", 10000))
        return 1;
    auto display = startDisplay();
    if (!display)
        return 1;
    if (!testsupport::waitForEvents([&] { return display->shown("song") == QLatin1String("Start"); }, 10000)) {
        std::fprintf(stderr, "the first track never showed\n");
        return 1;
    }
    testsupport::waitForEvents([] { return false; }, 1500);

    QElapsedTimer clock;
    qint64 floodEndedNs = -1;
    qint64 shownNs = -1;
    const qint64 stall = worstStallMs([&] {
        clock.start();
        flooder.tell(tracks ? (newcomer ? "flood metadata newcomer\n" : "flood metadata\n")
                            : (newcomer ? "flood newcomer\n" : "flood\n"));
        if (flooder.waitFor("flooded", 30000))
            floodEndedNs = clock.nsecsElapsed();
        testsupport::waitForEvents(
            [&] {
                if (shownNs < 0 && display->shown("song") == QLatin1String("Flood last"))
                    shownNs = clock.nsecsElapsed();
                return shownNs >= 0;
            },
            30000);
        // The newcomer's arrival may be handled later still: a second more is counted.
        testsupport::waitForEvents([] { return false; }, 1000);
    });
    std::printf(
        "%s (%s changes): %d signals in %.2f s; worst GUI stall %lld ms; the last title set %.0f ms after the flood "
        "ended\n",
        newcomer ? "flood then a new player" : "flood", tracks ? "track" : "position", kFloodSignals,
        static_cast<double>(floodEndedNs) / 1e9, static_cast<long long>(stall),
        shownNs < 0 ? -1.0 : static_cast<double>(shownNs - floodEndedNs) / 1e6);
    stopDisplay(std::move(display));
    return 0;
}

// 30,000 track messages on the broker at `qos`, against a follower; with `witnessed`, a plain subscriber beside
// it says when the broker delivered the last one (a second subscriber costs the broker as much as the first, so
// the flood takes longer then). The flood ends when the publisher's last message has left it.
int brokerFlood(int qos, bool witnessed)
{
    testsupport::MosquittoBroker broker;
    if (!broker.start())
        return 1;
    const QString port = QString::number(broker.port());
    PlayerProcess publisher(
        QStringList {QStringLiteral("--serve-publisher"), port, QStringLiteral("--qos"), QString::number(qos)});
    std::unique_ptr<PlayerProcess> witness;
    if (witnessed)
        witness = std::make_unique<PlayerProcess>(QStringList {QStringLiteral("--serve-witness"), port});
    if (!publisher.waitFor("ready", 10000) || (witness && !witness->waitFor("ready", 10000)))
        return 1;
    auto display = startDisplay(broker.port());
    if (!display)
        return 1;
    if (!testsupport::waitForEvents([&] { return display->shown("song") == QLatin1String("Start"); }, 10000)) {
        std::fprintf(stderr, "the first track never showed\n");
        return 1;
    }
    testsupport::waitForEvents([] { return false; }, 1500);
    qint64 startNs = 0;
    qint64 shownNs = -1;
    QList<QByteArray> flooded;
    const qint64 stall = worstStallMs([&] {
        startNs = machineNs();
        publisher.tell("flood\n");
        // The follower may show the last one before the publisher has heard that the broker has it.
        testsupport::waitForEvents(
            [&] {
                if (shownNs < 0 && display->shown("song") == QLatin1String("Flood last"))
                    shownNs = machineNs();
                if (flooded.isEmpty() && publisher.canReadLine())
                    flooded = publisher.nextLine(0).split(' ');
                return shownNs >= 0 && !flooded.isEmpty();
            },
            60000);
        testsupport::waitForEvents([] { return false; }, 1000);
    });
    const QByteArray got = witness ? witness->nextLine(1000) : QByteArray();
    if (flooded.size() != 4 || flooded[0] != "flooded" || shownNs < 0 || (witness && !got.startsWith("got "))) {
        std::fprintf(stderr, "the flood did not end as it should\n");
        return 1;
    }
    const auto at = [startNs](qint64 ns) { return static_cast<double>(ns - startNs) / 1e9; };
    const qint64 queuedNs = flooded[1].toLongLong();
    const qint64 sentNs = flooded[2].toLongLong();
    QByteArray more;
    if (qos > 0)
        more += ", the broker acknowledged it at " + QByteArray::number(at(flooded[3].toLongLong()), 'f', 2) + " s";
    if (witness)
        more += ", a plain subscriber got it at " + QByteArray::number(at(got.mid(4).toLongLong()), 'f', 2) + " s";
    std::printf("broker flood at QoS %d: %d track messages handed to the publisher's library in %.2f s, the last "
                "one sent at %.2f s%s; the follower set it at %.2f s: %.0f ms after the publisher's last send (%.0f ms "
                "after its last publish call); worst GUI stall of the follower %lld ms\n",
        qos, kFloodSignals, at(queuedNs), at(sentNs), more.constData(), at(shownNs),
        static_cast<double>(shownNs - sentNs) / 1e6, static_cast<double>(shownNs - queuedNs) / 1e6,
        static_cast<long long>(stall));
    stopDisplay(std::move(display));
    return 0;
}

// Each of `titles` sent as a track's title; the stall until the composition shows it and one second after.
struct ShownText {
    const char* what;
    QString title;
};

int texts(const std::vector<ShownText>& titles, const char* property = "shownSong", const char* key = "xesam:title")
{
    PlayerThread players;
    auto* player = players.add(QStringLiteral("org.mpris.MediaPlayer2.texts"), track(0, QStringLiteral("Start")));
    auto display = startDisplay();
    if (!display)
        return 1;
    if (!testsupport::waitForEvents([&] { return display->shown("shownSong") == QLatin1String("Start"); }, 10000))
        return 1;
    int index = 1;
    for (const ShownText& text : titles) {
        testsupport::waitForEvents([] { return false; }, 1000);
        QVariantMap metadata = metadataOf(track(index, QStringLiteral("T")));
        // A prefix of its own, so that a text starting like the one before is not taken for shown.
        const QString title = QStringLiteral("T%1 ").arg(index) + text.title;
        metadata[QLatin1String(key)] = title;
        metadata[QStringLiteral("mpris:trackid")]
            = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/texts/%1").arg(index++)));
        const QString start = title.left(title.indexOf(QLatin1Char(' ')) + 3);
        bool shown = false;
        QElapsedTimer clock;
        qint64 shownNs = -1;
        const qint64 stall = worstStallMs([&] {
            clock.start();
            players.post([player, metadata] { player->change(withMetadata(metadata)); });
            shown = testsupport::waitForEvents([&] { return display->shown(property).startsWith(start); }, 30000);
            shownNs = clock.nsecsElapsed();
            testsupport::waitForEvents([] { return false; }, 1000);
        });
        std::printf("%s: worst GUI stall %lld ms, shown after %.0f ms%s\n", text.what, static_cast<long long>(stall),
            static_cast<double>(shownNs) / 1e6, shown ? "" : " (never shown)");
    }
    stopDisplay(std::move(display));
    return 0;
}

QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

int emoji()
{
    const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA"); // DE
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString cluster = QString::fromUcs4(U"\U0001F468");
    while (cluster.size() < 2000 * 2)
        cluster += QString::fromUcs4(U"\u200D\U0001F468");
    return texts({
        {"4,096 regional indicators", repeated(QString::fromUcs4(U"\U0001F1E6"), 4096)},
        {"one ZWJ cluster of about 2,000 code points", cluster},
        {"1,000 family emoji", repeated(family, 1000)},
        {"a title with a flag and a family (ordinary)", QStringLiteral("Song ") + flag + family},
    });
}

int huge()
{
    QStringList artists;
    for (int i = 0; i < 1'000'000; ++i)
        artists << QStringLiteral("A%1").arg(i);
    PlayerThread players;
    auto* player = players.add(QStringLiteral("org.mpris.MediaPlayer2.huge"), track(0, QStringLiteral("Start")));
    auto display = startDisplay();
    if (!display)
        return 1;
    if (!testsupport::waitForEvents([&] { return display->shown("shownSong") == QLatin1String("Start"); }, 10000))
        return 1;
    struct Message {
        const char* what;
        std::function<void(QVariantMap&)> fill;
    };
    const QString big(16 * 1024 * 1024, QLatin1Char('x'));
    const Message messages[] = {
        {"1,000,000 artists", [&](QVariantMap& m) { m[QStringLiteral("xesam:artist")] = artists; }},
        {"100,000 metadata keys",
            [](QVariantMap& m) {
                for (int i = 0; i < 100'000; ++i)
                    m[QStringLiteral("x:key%1").arg(i)] = i;
            }},
        {"16 MB in artist, album and asText",
            [&](QVariantMap& m) {
                m[QStringLiteral("xesam:artist")] = big;
                m[QStringLiteral("xesam:album")] = big;
                m[QStringLiteral("xesam:asText")] = big;
            }},
    };
    int index = 1;
    for (const Message& message : messages) {
        testsupport::waitForEvents([] { return false; }, 1000);
        const QString title = QStringLiteral("Huge %1").arg(index);
        QVariantMap metadata = metadataOf(track(index, title));
        metadata[QStringLiteral("mpris:trackid")]
            = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/huge/%1").arg(index++)));
        message.fill(metadata);
        const long before = residentKilobytes();
        std::string breakdown;
        const qint64 stall = worstStallMs(
            [&] {
                players.post([player, metadata] { player->change(withMetadata(metadata)); });
                testsupport::waitForEvents([&] { return display->shown("shownSong") == title; }, 60000);
                testsupport::waitForEvents([] { return false; }, 1000);
            },
            &breakdown);
        std::printf("%s: worst GUI stall %lld ms%s, resident memory %+ld kB\n", message.what,
            static_cast<long long>(stall), breakdown.c_str(), residentKilobytes() - before);
    }
    stopDisplay(std::move(display));
    return 0;
}

QByteArray encoded(const QImage& image, const char* format, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setOptimizedWrite(progressive);
    writer.setQuality(50);
    writer.write(image);
    return bytes;
}

int artwork()
{
    QTemporaryDir dir;
    QImage big(8000, 8000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    QImage picture(1200, 1200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString jpeg = write(QStringLiteral("big.jpg"), encoded(big, "jpeg", true));
    const QString png = write(QStringLiteral("big.png"), encoded(big, "png", false));
    const QString ordinary = write(QStringLiteral("cover.jpg"), encoded(picture, "jpeg", false));
    // Noise does not compress: about 15 MB of PNG, 20 MB once in base64.
    QImage noise(2600, 2000, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x)
            line[x] = static_cast<uchar>(QRandomGenerator::global()->bounded(256));
    }
    QByteArray noisy = encoded(noise, "png", false);
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(noisy.toBase64());
    const QString smallerData = QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(encoded(noise.copy(0, 0, 1150, 800), "png", false).toBase64());

    PlayerThread players;
    auto* player = players.add(QStringLiteral("org.mpris.MediaPlayer2.art"), track(0, QStringLiteral("Start")));
    auto display = startDisplay();
    if (!display)
        return 1;
    if (!testsupport::waitForEvents([&] { return display->shown("shownSong") == QLatin1String("Start"); }, 10000))
        return 1;
    struct Cover {
        QString what;
        QString url;
    };
    const Cover covers[] = {
        {QStringLiteral("an 8000x8000 progressive JPEG of %1 KB")
                .arg(QFileInfo(QUrl(jpeg).toLocalFile()).size() / 1024),
            jpeg},
        {QStringLiteral("an 8000x8000 PNG of %1 KB").arg(QFileInfo(QUrl(png).toLocalFile()).size() / 1024), png},
        {QStringLiteral("a data: URL of %1 MB").arg(data.size() / 1024 / 1024), data},
        {QStringLiteral("a data: URL of %1 MB").arg(smallerData.size() / 1024.0 / 1024, 0, 'f', 1), smallerData},
        {QStringLiteral("an ordinary 1200x1200 JPEG cover"), ordinary},
    };
    int index = 1;
    for (const Cover& cover : covers) {
        testsupport::waitForEvents([] { return false; }, 1500);
        const QString title = QStringLiteral("Art %1").arg(index);
        QVariantMap metadata = metadataOf(track(index, title, cover.url));
        metadata[QStringLiteral("mpris:trackid")]
            = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/art/%1").arg(index++)));
        const QVariant before = display->input("Artwork");
        const long memoryBefore = residentKilobytes();
        long peak = memoryBefore;
        QElapsedTimer clock;
        qint64 shownNs = -1;
        const qint64 stall = worstStallMs([&] {
            clock.start();
            players.post([player, metadata] { player->change(withMetadata(metadata)); });
            testsupport::waitForEvents(
                [&] {
                    peak = std::max(peak, residentKilobytes());
                    return display->shown("song") == title && display->input("Artwork") != before;
                },
                30000);
            shownNs = clock.nsecsElapsed();
            testsupport::waitForEvents(
                [&] {
                    peak = std::max(peak, residentKilobytes());
                    return false;
                },
                1500);
        });
        std::printf("%s: worst GUI stall %lld ms, shown after %.0f ms, resident memory peak %+ld kB\n",
            cover.what.toUtf8().constData(), static_cast<long long>(stall), static_cast<double>(shownNs) / 1e6,
            peak - memoryBefore);
    }
    stopDisplay(std::move(display));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption caseOption(QStringLiteral("case"),
        QStringLiteral("flood-newcomer, flood, track-flood(-newcomer), emoji, artwork, huge, broker-flood(-qos0) "
                       "(default: flood-newcomer, flood, emoji, artwork and huge)."),
        QStringLiteral("name"));
    QCommandLineOption serveOption(
        QStringLiteral("serve-player"), QStringLiteral("(Inside) be a player of this name."), QStringLiteral("name"));
    QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("(Inside) its title."), QStringLiteral("t"));
    QCommandLineOption publisherOption(QStringLiteral("serve-publisher"),
        QStringLiteral("(Inside) be a rogue publisher on the broker at this port."), QStringLiteral("port"));
    QCommandLineOption qosOption(QStringLiteral("qos"), QStringLiteral("(Inside) the publisher's QoS."),
        QStringLiteral("n"), QStringLiteral("1"));
    QCommandLineOption witnessOption(QStringLiteral("serve-witness"),
        QStringLiteral("(Inside) be a plain subscriber on the broker at this port."), QStringLiteral("port"));
    QCommandLineOption witnessedOption(QStringLiteral("witness"),
        QStringLiteral("In the broker floods, a plain subscriber beside the follower says when the broker delivered."));
    QCommandLineOption runsOption(
        QStringLiteral("runs"), QStringLiteral("Runs of each case."), QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Show the program's log lines."));
    parser.addOptions({caseOption, runsOption, serveOption, titleOption, logOption, publisherOption, qosOption,
        witnessOption, witnessedOption});
    parser.addHelpOption();
    parser.process(app);
    BenchLog::shown = parser.isSet(logOption);
    if (parser.isSet(publisherOption))
        return servePublisher(parser.value(publisherOption).toInt(), parser.value(qosOption).toInt());
    if (parser.isSet(witnessOption))
        return serveWitness(parser.value(witnessOption).toInt());
    if (parser.isSet(serveOption))
        return servePlayer(parser.value(serveOption), parser.value(titleOption));
    const bool witnessed = parser.isSet(witnessedOption);
    QStringList cases = parser.values(caseOption);
    if (cases.isEmpty())
        cases = {QStringLiteral("flood-newcomer"), QStringLiteral("flood"), QStringLiteral("emoji"),
            QStringLiteral("artwork"), QStringLiteral("huge")};
    const std::map<QString, std::function<int()>> known {
        {QStringLiteral("flood-newcomer"), [] { return flood(true, false); }},
        {QStringLiteral("flood"), [] { return flood(false, false); }},
        {QStringLiteral("track-flood-newcomer"), [] { return flood(true, true); }},
        {QStringLiteral("track-flood"), [] { return flood(false, true); }},
        {QStringLiteral("emoji"), emoji},
        {QStringLiteral("artwork"), artwork},
        {QStringLiteral("huge"), huge},
        {QStringLiteral("broker-flood"), [&] { return brokerFlood(1, witnessed); }},
        {QStringLiteral("broker-flood-qos0"), [&] { return brokerFlood(0, witnessed); }},
    };
    testsupport::startPrivateBus();
    int result = 0;
    for (const QString& name : cases) {
        const auto found = known.find(name);
        if (found == known.end()) {
            std::fprintf(stderr, "no case %s\n", name.toUtf8().constData());
            return 2;
        }
        for (int run = 1; run <= parser.value(runsOption).toInt(); ++run) {
            std::printf("[%s, run %d] ", name.toUtf8().constData(), run);
            std::fflush(stdout);
            result |= found->second();
            std::fflush(stdout);
        }
    }
    testsupport::stopPrivateBus();
    return result;
}
