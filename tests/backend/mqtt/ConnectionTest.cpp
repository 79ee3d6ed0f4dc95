// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// One connection to a real mosquitto on 127.0.0.1, on its own: what it hands the GUI thread.
#include "RoomFixture.h"

#include "ThreadNotingDecoder.h"

#include "platform/PlayerNames.h"
#include "platform/mqtt/MqttConnection.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

namespace mqtt_test {
namespace {

using platform::mqtt::MqttConnection;

// A rogue publisher floods a topic while the display is busy: only the newest message of each topic is handed
// over, one at a time, in the order their topics last changed; a command topic's messages all are, in order.
TEST_F(Room, AFloodIsHandedOverAsTheNewestOfEachTopic)
{
    constexpr int kMessages = 2000;
    const std::string track = topics.track();
    const std::string status = topics.status();
    const std::string command = topics.command();
    std::atomic<int> arrived {0};
    auto options = connection();
    options.subscriptions = {track, status, command};
    options.eventTopics = {command};
    // Called on the connection's worker for every message, before it is handed over.
    options.payloadLimit = [&](std::string_view) {
        ++arrived;
        return std::int64_t {0};
    };
    std::vector<std::pair<std::string, QByteArray>> handed;
    bool connected = false;
    MqttConnection follower(
        options, [&](const std::string& topic, const QByteArray& payload) { handed.emplace_back(topic, payload); },
        [&] { connected = true; });
    bool publisherUp = false;
    MqttConnection publisher(connection(), nullptr, [&] { publisherUp = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected && publisherUp; }, 10000));
    // The follower subscribes on its worker right after it connects: until a message comes through.
    for (int attempt = 0; attempt < 100 && arrived == 0; ++attempt) {
        publisher.publish(status, "probe", false);
        if (QTest::qWaitFor([&] { return arrived > 0; }, 100))
            break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.empty(); }, 5000));
    handed.clear();
    arrived = 0;

    publisher.publish(status, "first status", false);
    publisher.publish(command, "one", false);
    for (int i = 1; i <= kMessages; ++i)
        publisher.publish(track, QByteArray::number(i), false);
    publisher.publish(command, "two", false);
    publisher.publish(status, "last status", false);
    // The GUI thread busy meanwhile: it takes no events until the worker has seen them all.
    QElapsedTimer waited;
    waited.start();
    while (arrived < kMessages + 4 && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(arrived, kMessages + 4);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.empty() && handed.back().second == "last status"; }, 10000));
    using Handed = std::vector<std::pair<std::string, QByteArray>>;
    EXPECT_EQ(handed,
        (Handed {{command, "one"}, {track, QByteArray::number(kMessages)}, {command, "two"}, {status, "last status"}}));
}

TEST_F(Room, AFollowerDecodesCoversOffTheGuiThread)
{
    const platform::Backends saved = platform::installedBackends();
    platform::Backends backends = saved;
    const auto decoder = std::make_shared<players_test::ThreadNotingDecoder>();
    backends.imageDecoder = decoder;
    platform::installBackends(backends);
    addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("Covered"), 0xff2040c0));
    startLeader();
    Follower& follower = addFollower();
    ASSERT_TRUE(followersShow("Covered")) << log->text();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bool(follower.proxy(platform::kOtherPlayerIdentity).currentTrack().artwork()); }, 10000));
    // The leader's player backend decodes once, the follower once.
    const std::vector<QThread*> threads = decoder->threads();
    EXPECT_GE(threads.size(), 2u);
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
    followers.clear();
    leader.reset();
    platform::installBackends(saved);
}

} // namespace
} // namespace mqtt_test
