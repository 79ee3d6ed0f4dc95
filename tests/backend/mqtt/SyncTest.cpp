// Screens in sync: a leader fed by a fake player, followers on a real mosquitto.
#include "RoomFixture.h"

#include "platform/PlayerNames.h"
#include "platform/qt/QtImageDecoder.h"

#include <QDBusObjectPath>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <functional>

namespace mqtt_test {
namespace {

using platform::kOtherPlayerIdentity;

bool near(unsigned colour, QRgb pixel)
{
    return std::abs(qRed(pixel) - int((colour >> 16) & 0xff)) < 12
        && std::abs(qGreen(pixel) - int((colour >> 8) & 0xff)) < 12 && std::abs(qBlue(pixel) - int(colour & 0xff)) < 12;
}

// The cover a follower's proxy hands the system: absent, or of this colour.
std::optional<QRgb> coverPixel(const Follower& follower)
{
    const auto track = follower.proxy(kOtherPlayerIdentity).currentTrack();
    const QImage image = platform::qt::toQImage(track.artwork());
    if (image.isNull())
        return std::nullopt;
    return image.pixel(image.width() / 2, image.height() / 2);
}

std::string stateOf(const Follower& follower)
{
    const platform::UserInfo* info = follower.lastUserInfo();
    if (!info || !info->count(platform::userinfo::kPlayerState))
        return "(none)";
    return platform::textForm(info->at(platform::userinfo::kPlayerState));
}

// What a user does at the leader's player, and what each follower must show for it, in order.
TEST_F(Room, FollowersShowWhatTheLeaderShows)
{
    testsupport::FakeMprisPlayer& fake
        = addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("First"), 0xff2040c0));
    addFollower(); // before the leader: it gets each message as it comes
    startLeader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return leader->connection().isConnected(); }, 20000));
    addFollower(); // after it: it starts from the retained messages
    ASSERT_TRUE(followersShow("First")) << log->text();

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool(const Follower&)> shows;
    };
    const Step steps[] = {
        {"the first track's cover came with it", [] {},
            [](const Follower& f) { return coverPixel(f) && near(0x2040c0, *coverPixel(f)); }},
        {"track change, with a new cover",
            [&] { fake.change(trackWithCover(QStringLiteral("/t/2"), QStringLiteral("Second"), 0xffc04020)); },
            [](const Follower& f) {
                return f.lastName() == "Second" && coverPixel(f) && near(0xc04020, *coverPixel(f))
                    && f.lastUserInfo()->at(platform::userinfo::kTotalTime) == platform::Value(std::int64_t {215000});
            }},
        {"pause",
            [&] {
                fake.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
            },
            [](const Follower& f) {
                return stateOf(f) == "Paused"
                    && f.proxy(kOtherPlayerIdentity).playerState() == platform::kPlayerStatePaused;
            }},
        {"seek while paused: the position moves, the clock stands",
            [&] {
                fake.properties[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(120'000'000));
                fake.seeked(QVariant::fromValue(qlonglong(120'000'000)));
            },
            [](const Follower& f) {
                return std::abs(f.proxy(kOtherPlayerIdentity).realPlayerPosition() - 120.0) < 0.01;
            }},
        {"resume: the follower counts on from the leader's time",
            [&] {
                fake.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
            },
            [](const Follower& f) {
                const double position = f.proxy(kOtherPlayerIdentity).realPlayerPosition();
                return stateOf(f) == "Playing" && position > 120.0 && position < 140.0;
            }},
        {"a track without a cover shows none, not the previous one",
            [&] { fake.change(testsupport::playingTrack(QStringLiteral("/t/3"), QStringLiteral("Third"))); },
            [](const Follower& f) { return f.lastName() == "Third" && !coverPixel(f); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(followers.begin(), followers.end(), [&](const auto& f) { return step.shows(*f); });
            },
            20000))
            << log->text();
    }
}

// The leader's end: a crash leaves the will behind, a clean stop says goodbye; both put the idle scene up
// after the grace, and nothing of the old track stays in the proxies.
TEST_F(Room, LeaderGoneShowsTheIdleSceneAfterTheGrace)
{
    for (const bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "crash (will)" : "clean stop (goodbye)");
        addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("Before"), 0xff00ff00));
        startLeader();
        Follower& follower = addFollower();
        ASSERT_TRUE(followersShow("Before")) << log->text();
        if (crash)
            leader->connection().abandon();
        else
            leader.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return follower.lastName().empty(); }, 20000)) << log->text();
        EXPECT_EQ(stateOf(follower), "Stopped");
        EXPECT_TRUE(follower.lastUserInfo()->at(platform::userinfo::kArtist) == platform::Value(std::string()));
        EXPECT_FALSE(follower.proxy(kOtherPlayerIdentity).currentTrack());
        EXPECT_FALSE(follower.proxy(kOtherPlayerIdentity).version());
        EXPECT_TRUE(follower.workspace->runningApplications().empty());
        followers.clear();
        leader.reset();
        playersOwner.reset();
        player.reset();
    }
}

// A broker that restarts keeps nothing (no persistence here): the leader sends everything again when it is
// back, and what changed meanwhile reaches the followers.
TEST_F(Room, BrokerRestartBringsTheNewestState)
{
    testsupport::FakeMprisPlayer& fake
        = addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Before")));
    startLeader();
    addFollower();
    addFollower();
    ASSERT_TRUE(followersShow("Before")) << log->text();
    broker.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leader->connection().isConnected(); }, 20000));
    fake.change(testsupport::playingTrack(QStringLiteral("/t/2"), QStringLiteral("During the outage")));
    // The followers keep what they showed while the broker is away.
    EXPECT_EQ(followers[0]->lastName(), "Before");
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(followersShow("During the outage")) << log->text();
    EXPECT_GE(logLinesWith("lost the broker"), 3) << log->text();
}

// Every message is untrusted: a bad one is one log line, and what is shown stays.
TEST_F(Room, BadMessagesAreOneLineEachAndTheLastGoodStateStays)
{
    addPlayer(trackWithCover(QStringLiteral("/t/1"), QStringLiteral("Good"), 0xff808000));
    startLeader();
    Follower& follower = addFollower();
    ASSERT_TRUE(followersShow("Good")) << log->text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coverPixel(follower).has_value(); }, 20000));
    const auto postsBefore = follower.posts.size();

    platform::mqtt::MqttConnection intruder(connection(), nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return intruder.isConnected(); }, 20000));
    QJsonObject wrongType = QJsonDocument::fromJson(platform::mqtt::encodeTrack(leader->current())).object();
    wrongType[QStringLiteral("title")] = 42;
    QJsonObject outOfRange = wrongType;
    outOfRange[QStringLiteral("title")] = QStringLiteral("Bad");
    outOfRange[QStringLiteral("duration_ms")] = -5;
    struct Row {
        const char* name;
        std::string topic;
        QByteArray payload;
        const char* logged;
    };
    const Row rows[] = {
        {"bad JSON", topics.track(), "{\"v\":1,\"title\":", "no JSON"},
        {"JSON that is no object", topics.track(), "[1,2,3]", "not a JSON object"},
        {"a text of another type", topics.track(), QJsonDocument(wrongType).toJson(), "title is not a text"},
        {"a length below zero", topics.track(), QJsonDocument(outOfRange).toJson(), "duration_ms is not a number"},
        {"an oversized track", topics.track(), QByteArray(100 * 1024, 'x'), "dropped a message of 102400 bytes"},
        {"a status of neither kind", topics.status(), "maybe", "neither online nor offline"},
        {"artwork that is no image", topics.artwork(), QByteArray(5000, '\x07'), "no image the display can decode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = logLinesWith(row.logged);
        intruder.publish(row.topic, row.payload, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logLinesWith(row.logged) == before + 1; }, 20000)) << log->text();
        EXPECT_EQ(follower.posts.size(), postsBefore);
        EXPECT_EQ(follower.lastName(), "Good");
        EXPECT_TRUE(follower.proxy(kOtherPlayerIdentity).currentTrack().name() == std::string("Good"));
        EXPECT_TRUE(coverPixel(follower).has_value());
    }
}

// Broker down at start: the display runs, says so once, and connects when the broker comes up.
TEST_F(Room, BrokerDownAtStartIsOneLineAndRetried)
{
    broker.stop();
    Follower& follower = addFollower();
    addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Late")));
    startLeader();
    // Several attempts go by (they come every 100 to 400 ms here), still one line each.
    QTest::qWait(1500);
    EXPECT_EQ(logLinesWith("cannot reach the broker"), 2) << log->text();
    EXPECT_FALSE(follower.follower->connection().isConnected());
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(followersShow("Late")) << log->text();
    EXPECT_EQ(logLinesWith("reached the broker"), 2) << log->text();
}

// The room appears in Home Assistant as a sensor, its attributes the track message.
TEST_F(Room, HomeAssistantDiscoveryNamesTheRoomsTopics)
{
    addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Shown")));
    startLeader(connection(), true);
    QByteArray config;
    platform::mqtt::ConnectionOptions options = connection();
    options.subscriptions = {platform::mqtt::homeAssistantConfigTopic(topics)};
    platform::mqtt::MqttConnection assistant(
        options, [&](const std::string&, const QByteArray& payload) { config = payload; }, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !config.isEmpty(); }, 20000)) << log->text();
    EXPECT_EQ(
        platform::mqtt::homeAssistantConfigTopic(topics), "homeassistant/sensor/ravezavo_ravezavo_test_room/config");
    const QJsonObject object = QJsonDocument::fromJson(config).object();
    EXPECT_EQ(object.value(QStringLiteral("state_topic")).toString().toStdString(), topics.track());
    EXPECT_EQ(object.value(QStringLiteral("json_attributes_topic")).toString().toStdString(), topics.track());
    EXPECT_EQ(object.value(QStringLiteral("availability_topic")).toString().toStdString(), topics.status());
    EXPECT_EQ(object.value(QStringLiteral("unique_id")).toString(), QStringLiteral("ravezavo_ravezavo_test_room"));
}

} // namespace
} // namespace mqtt_test
