// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// mqtt_bench [--changes N] [--skew-seconds S] [--screens K] [--messages M]
// Debian's mosquitto on 127.0.0.1; a fake MPRIS2 player on a private dbus-daemon feeds a leader (the real
// player backend and the real publisher); a follower (the real broker backend) feeds Notif, which sets the
// inputs of a recording composition view. Measures:
// - the time from the player's track change (its PropertiesChanged sent) to the follower's last input set,
//   every change with its own cover (median, p99, max);
// - the position skew between the leader's and the follower's proxies read at the same moment, while
//   playing and after seeks (the leader notices a seek at its next position check);
// - one broker's fan-out: K subscribers of one topic, M track-sized messages published at QoS 1 as fast as
//   the publisher can, deliveries a second (the paper estimate in the README starts from it).
#include "BenchSupport.h"
#include "DiscardingLog.h"
#include "FakeMprisPlayer.h"
#include "MosquittoBroker.h"
#include "PrivateBus.h"
#include "TickGapMeter.h"

#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mqtt/MqttFollower.h"
#include "platform/mqtt/MqttLeader.h"
#include "platform/qt/QtImageDecoder.h"
#include "src/Notif.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakeServices.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

platform::mqtt::ConnectionOptions brokerAt(int port)
{
    platform::mqtt::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption changesOption(
        QStringLiteral("changes"), QStringLiteral("Timed track changes."), QStringLiteral("n"), QStringLiteral("300"));
    QCommandLineOption skewOption(QStringLiteral("skew-seconds"), QStringLiteral("Seconds of skew sampling."),
        QStringLiteral("s"), QStringLiteral("10"));
    QCommandLineOption screensOption(QStringLiteral("screens"), QStringLiteral("Subscribers in the fan-out."),
        QStringLiteral("k"), QStringLiteral("50"));
    QCommandLineOption messagesOption(QStringLiteral("messages"), QStringLiteral("Messages in the fan-out."),
        QStringLiteral("m"), QStringLiteral("2000"));
    parser.addOptions({changesOption, skewOption, screensOption, messagesOption});
    parser.addHelpOption();
    parser.process(app);

    testsupport::MosquittoBroker broker;
    if (!broker.start())
        return 1;
    testsupport::startPrivateBus();

    // The leader's side: the player backend and the publisher, on a center of their own.
    auto leaderCenter = std::make_shared<platform::InProcessNotificationCenter>();
    QObject owner;
    const auto players = platform::mpris::startPlayerBackends(
        QDBusConnection::sessionBus(), leaderCenter, platform::mpris::BackendOptions {}, &owner);
    const platform::mqtt::Topics topics {"ravezavo/bench"};
    platform::mqtt::LeaderOptions leaderOptions;
    leaderOptions.connection = brokerAt(broker.port());
    leaderOptions.topics = topics;
    platform::mqtt::MqttLeader leader(leaderOptions, leaderCenter, players.playerScripting, players.playbackRate);

    // The follower's side is what the system is installed on.
    auto followerCenter = std::make_shared<platform::InProcessNotificationCenter>();
    platform::mqtt::FollowerOptions followerOptions;
    followerOptions.connection = brokerAt(broker.port());
    followerOptions.topics = topics;
    platform::mqtt::MqttFollower follower(followerOptions, followerCenter);
    platform::Backends backends;
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    backends.mainBundle = std::make_shared<fakes::FakeBundle>();
    backends.log = std::make_shared<testsupport::DiscardingLog>();
    backends.notificationCenter = followerCenter;
    backends.userNotificationCenter = std::make_shared<fakes::FakeUserNotificationCenter>();
    backends.playerScripting = follower.playerScripting();
    backends.workspace = follower.workspace();
    platform::installBackends(backends);

    QTemporaryDir dir;
    const std::vector<QString> covers = testsupport::writeCovers(dir.path(), 40);
    auto track = [&](int index) {
        return testsupport::playingTrack(QStringLiteral("/bench/%1").arg(index), QStringLiteral("Track %1").arg(index),
            covers[static_cast<size_t>(index) % covers.size()]);
    };

    testsupport::FakeMprisPlayer player(QStringLiteral("org.mpris.MediaPlayer2.bench"));
    player.properties = track(0);
    auto view = std::make_shared<fakes::FakeCompositionView>();
    auto notif = std::make_shared<Notif>();
    notif->setQc(view);
    notif->turnOnNotifications();
    auto shows = [&](int index) {
        const std::string title = "Track " + std::to_string(index);
        return view->inputs.size() >= 8 && view->inputs[0].value == platform::InputValue(title);
    };
    if (!testsupport::waitForEvents([&] { return shows(0); }, 20000)) {
        std::fprintf(stderr, "the first track never reached the follower's view\n");
        return 1;
    }

    const int changes = parser.value(changesOption).toInt();
    std::vector<double> latencies;
    for (int i = 1; i <= changes; ++i) {
        view->inputs.clear();
        QElapsedTimer timer;
        timer.start();
        player.change(track(i));
        if (!testsupport::waitForEvents([&] { return shows(i); }, 20000)) {
            std::fprintf(stderr, "change %d never reached the follower's view\n", i);
            return 1;
        }
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        runFor(2); // the artwork and position messages of this change settle before the next one
    }
    const testsupport::Percentiles latency = testsupport::percentiles(latencies);
    std::printf("leader's track change to the follower's last input (%d changes, 300x300 PNG covers re-encoded "
                "and sent): median %.2f ms, p99 %.2f ms, max %.2f ms\n",
        changes, latency.median, latency.p99, latency.max);

    // A large cover: the leader decodes, scales and re-encodes it off the GUI thread. The worst stall of a
    // 10 ms timer on the GUI thread from the change until the follower shows the track with its artwork.
    {
        QImage big(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
        const QString path = dir.filePath(QStringLiteral("big.png"));
        big.save(path, "PNG");
        view->inputs.clear();
        testsupport::TickGapMeter meter;
        player.change(testsupport::playingTrack(
            QStringLiteral("/bench/big"), QStringLiteral("Big cover"), QUrl::fromLocalFile(path).toString()));
        const bool shown = testsupport::waitForEvents(
            [&] {
                return view->inputs.size() >= 8
                    && view->inputs[0].value == platform::InputValue(std::string("Big cover"))
                    && follower.shown().artwork;
            },
            30000);
        std::printf("4000x3000 cover (%lld kB PNG), re-encoded to %lld kB: %s; worst GUI-thread stall %lld ms (the "
                    "player backend decodes the file on the GUI thread itself; the leader's re-encode is off it)\n",
            static_cast<long long>(QFileInfo(path).size() / 1024),
            static_cast<long long>(follower.shown().artworkBytes.size() / 1024), shown ? "shown" : "NOT shown",
            static_cast<long long>(std::max<qint64>(meter.longestGapMs() - 10, 0)));
    }

    // Skew: both proxies read at the same moment, every 20 ms, while playing; a seek every two seconds.
    const platform::PlayerProxy leaderProxy(
        players.playerScripting->playerWithBundleIdentifier(platform::kOtherPlayerIdentity));
    const platform::PlayerProxy followerProxy(
        follower.playerScripting()->playerWithBundleIdentifier(platform::kOtherPlayerIdentity));
    std::vector<double> steady;
    std::vector<double> settle;
    const int skewSeconds = parser.value(skewOption).toInt();
    QElapsedTimer sampling;
    sampling.start();
    qint64 lastSeek = -1;
    double seekedSettledMs = -1;
    QElapsedTimer sinceSeek;
    int seeks = 0;
    while (sampling.elapsed() < skewSeconds * 1000) {
        if (sampling.elapsed() / 2000 != lastSeek) {
            lastSeek = sampling.elapsed() / 2000;
            const qlonglong to = (30 + 7 * seeks++) * 1'000'000LL;
            // Position stays as it was (0): the mirror's periodic re-read then keeps counting from the
            // seek, as it does for a real player that reports where it is.
            player.seeked(QVariant::fromValue(to));
            sinceSeek.start();
            seekedSettledMs = -1;
        }
        runFor(20);
        const double skewMs = std::abs(leaderProxy.realPlayerPosition() - followerProxy.realPlayerPosition()) * 1000.0;
        if (seekedSettledMs < 0 && skewMs <= 50.0) {
            seekedSettledMs = static_cast<double>(sinceSeek.elapsed());
            settle.push_back(seekedSettledMs);
        }
        if (seekedSettledMs >= 0)
            steady.push_back(skewMs);
    }
    const testsupport::Percentiles skew = testsupport::percentiles(steady);
    const testsupport::Percentiles settled = testsupport::percentiles(settle);
    std::printf("position skew leader vs follower while playing (%zu samples over %d s): median %.2f ms, p99 %.2f "
                "ms, max %.2f ms; after each of %d seeks, within 50 ms again after median %.0f ms, max %.0f ms\n",
        steady.size(), skewSeconds, skew.median, skew.p99, skew.max, seeks, settled.median, settled.max);

    // Fan-out: what one broker delivers a second to many screens, with track-sized messages at QoS 1.
    const int screens = parser.value(screensOption).toInt();
    const int messages = parser.value(messagesOption).toInt();
    const QByteArray payload = platform::mqtt::encodeTrack(leader.current());
    std::vector<std::unique_ptr<platform::mqtt::MqttConnection>> subscribers;
    long delivered = 0;
    for (int i = 0; i < screens; ++i) {
        auto options = brokerAt(broker.port());
        options.subscriptions = {"ravezavo/fanout"};
        subscribers.push_back(std::make_unique<platform::mqtt::MqttConnection>(
            options, [&](const std::string&, const QByteArray&) { ++delivered; }, nullptr));
    }
    platform::mqtt::MqttConnection publisher(brokerAt(broker.port()), nullptr, nullptr);
    if (!testsupport::waitForEvents(
            [&] {
                return publisher.isConnected()
                    && std::all_of(
                        subscribers.begin(), subscribers.end(), [](const auto& s) { return s->isConnected(); });
            },
            20000)) {
        std::fprintf(stderr, "the fan-out clients did not connect\n");
        return 1;
    }
    runFor(200); // the subscriptions are acknowledged by now
    QElapsedTimer fanout;
    fanout.start();
    for (int i = 0; i < messages; ++i)
        publisher.publish("ravezavo/fanout", payload, false);
    const long expected = static_cast<long>(messages) * screens;
    const bool all = testsupport::waitForEvents([&] { return delivered >= expected; }, 120000);
    const double seconds = static_cast<double>(fanout.nsecsElapsed()) / 1e9;
    std::printf("fan-out: %d messages of %lld bytes to %d subscribers: %ld of %ld delivered in %.2f s, %.0f "
                "deliveries a second (client and broker on one machine)\n",
        messages, static_cast<long long>(payload.size()), screens, delivered, expected, seconds,
        static_cast<double>(delivered) / seconds);

    notif->turnOffNotifications();
    platform::installBackends({});
    testsupport::stopPrivateBus();
    return all ? 0 : 1;
}
