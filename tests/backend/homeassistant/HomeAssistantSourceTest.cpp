// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Home Assistant's media players through the broker: messages shaped exactly as its MQTT Statestream
// publishes them (the state as a plain text, every attribute JSON-encoded on a topic of its own, retained,
// the state first), sent to Debian's mosquitto and read by the source into the shared player model.

#include "MosquittoBroker.h"
#include "RecordingLog.h"

#include "platform/homeassistant/HomeAssistantListing.h"
#include "platform/homeassistant/HomeAssistantSource.h"
#include "platform/homeassistant/Statestream.h"

#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using platform::homeassistant::EntityState;
using platform::homeassistant::HomeAssistantSource;
using platform::homeassistant::Part;
using platform::player::PlayState;
using testsupport::MosquittoBroker;

namespace {

constexpr int kWaitMs = 10000;
// The tests' wall clock: Home Assistant's dates are compared with it, so positions are exact.
constexpr std::int64_t kNowMs = 1'798'200'000'000; // 2026-12-25T...Z
constexpr char kBase[] = "homeassistant";

// A time as Home Assistant writes it (Python's isoformat of an aware datetime, with microseconds).
std::string isoTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString()
        + "456+00:00";
}

// One media player's attributes as Statestream sends them, in Home Assistant's order, JSON-encoded by
// Python's json.dumps (non-ASCII escaped). Attributes the display does not read come along, as they do.
struct Change {
    std::string state = "playing";
    std::vector<std::pair<std::string, std::string>> attributes;
};

std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const QChar c : QString::fromStdString(text)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += std::string("\\") + char(c.unicode());
        else if (c.unicode() >= 0x80)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toStdString();
        else
            out += char(c.unicode());
    }
    return out + "\"";
}

Change track(const std::string& state, const std::string& title, const std::string& artist, const std::string& album,
    double duration, double position, std::int64_t updatedMs, const std::string& picture = {})
{
    Change change;
    change.state = state;
    change.attributes = {{"volume_level", "0.35"}, {"is_volume_muted", "false"},
        {"media_content_id", json("spotify:track:4uLU6hMCjMI75M1A2tKUQC")}, {"media_content_type", json("music")},
        {"media_duration", QByteArray::number(duration).toStdString()},
        {"media_position", QByteArray::number(position).toStdString()},
        {"media_position_updated_at", json(isoTime(updatedMs))}, {"media_title", json(title)},
        {"media_artist", json(artist)}};
    if (!album.empty())
        change.attributes.emplace_back("media_album_name", json(album));
    change.attributes.emplace_back("source_list", "[\"Kitchen\", \"Bar\"]");
    if (!picture.empty())
        change.attributes.emplace_back("entity_picture", json(picture));
    change.attributes.emplace_back("friendly_name", json("Bar speaker"));
    change.attributes.emplace_back("supported_features", "152461");
    return change;
}

// A PNG of this size, as the picture proxy answers.
QByteArray png(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Home Assistant's picture proxy, as far as the display meets it: a PNG for any path, and every request's
// target kept.
class PictureServer {
public:
    PictureServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (!request.contains("\r\n\r\n"))
                        return;
                    targets.push_back(request.split(' ').value(1).toStdString());
                    const QByteArray body = png(48);
                    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/png\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    std::vector<std::string> targets;

private:
    QTcpServer server_;
};

class HomeAssistantTest : public ::testing::Test {
protected:
    HomeAssistantTest()
        : saved_(platform::installedBackends())
    {
        platform::Backends backends = saved_;
        backends.log = log_;
        platform::installBackends(backends);
    }
    ~HomeAssistantTest() override
    {
        source_.reset();
        publisher_.reset();
        platform::installBackends(saved_);
    }
    void SetUp() override { ASSERT_TRUE(broker_.start()); }

    platform::mqtt::ConnectionOptions connection() const
    {
        platform::mqtt::ConnectionOptions options;
        options.host = "127.0.0.1";
        options.port = broker_.port();
        options.retryFirstMs = 50;
        options.retryMostMs = 200;
        return options;
    }

    // Home Assistant's side: its own connection to the broker.
    void connectPublisher()
    {
        publisher_ = std::make_unique<platform::mqtt::MqttConnection>(connection(), nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return publisher_->isConnected(); }, kWaitMs));
    }
    void startSource(std::vector<std::string> entities = {}, QString url = {})
    {
        followed_ = entities;
        platform::homeassistant::SourceOptions options;
        options.connection = connection();
        options.entities = std::move(entities);
        options.url = std::move(url);
        options.staleAfterMs = 200;
        options.wallClockMs = [] { return kNowMs; };
        source_ = std::make_unique<HomeAssistantSource>(std::move(options), registry_, presenter_.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return source_->connection().isConnected(); }, kWaitMs));
    }
    void publish(const std::string& entity, const std::string& part, const std::string& payload)
    {
        if (platform::homeassistant::partNamed(part)) // the attributes the display does not read are not asked for
            ++sent_[entity];
        publisher_->publish(
            std::string(kBase) + "/media_player/" + entity + "/" + part, QByteArray::fromStdString(payload), true);
    }
    // What Statestream sends for one state change: the state, then every attribute.
    void publish(const std::string& entity, const Change& change)
    {
        publish(entity, "state", change.state);
        for (const auto& [key, value] : change.attributes)
            publish(entity, key, value);
    }
    std::shared_ptr<const platform::player::PlayerModel> model(const std::string& entity = "media_player.bar") const
    {
        return source_ ? source_->model(entity) : nullptr;
    }
    bool registered(const std::string& entity = "media_player.bar") const
    {
        const auto shown = model(entity);
        for (const auto& player : registry_->players())
            if (player.get() == shown.get())
                return true;
        return false;
    }
    // The parts published so far that the source reads, of the entities it follows. The connection hands over
    // one message per turn of the event loop, so a change's first parts are shown before its last ones are in.
    int sentToTheSource() const
    {
        int sent = 0;
        for (const auto& [entity, count] : sent_)
            if (followed_.empty()
                || std::find(followed_.begin(), followed_.end(), "media_player." + entity) != followed_.end())
                sent += count;
        return sent;
    }
    // The entity shows this title in this state, every part published so far taken.
    bool shows(const std::string& title, PlayState state)
    {
        return QTest::qWaitFor(
            [&] {
                const auto shown = model();
                return source_->messagesTaken() >= sentToTheSource() && shown && registered() && shown->track
                    && shown->track->title == title && shown->state == state;
            },
            kWaitMs);
    }
    double seconds() const { return static_cast<double>(model()->positionMicroseconds()) / 1'000'000.0; }

    MosquittoBroker broker_;
    std::shared_ptr<testsupport::RecordingLog> log_ = std::make_shared<testsupport::RecordingLog>();
    std::shared_ptr<platform::InProcessNotificationCenter> center_
        = std::make_shared<platform::InProcessNotificationCenter>();
    std::shared_ptr<platform::player::PlayerRegistry> registry_ = std::make_shared<platform::player::PlayerRegistry>();
    std::unique_ptr<platform::player::PlayerPresenter> presenter_
        = std::make_unique<platform::player::PlayerPresenter>(registry_, center_);
    std::unique_ptr<platform::mqtt::MqttConnection> publisher_;
    std::unique_ptr<HomeAssistantSource> source_;
    std::map<std::string, int> sent_; // parts published, by entity (bar, kitchen)
    std::vector<std::string> followed_; // the source's entities; empty: all
    platform::Backends saved_;
};

// Play, pause, a new track (without an album: the old one's stays on the broker), a seek, idle and off, each
// as Statestream publishes it; positions from media_position and the time Home Assistant dated it.
TEST_F(HomeAssistantTest, FollowsAnEntityThroughPlayPauseTrackSeekIdleAndOff)
{
    connectPublisher();
    startSource();
    publish("bar", track("playing", "Café del Mar", "Energy 52", "Café del Mar", 215.5, 20, kNowMs - 3000));
    ASSERT_TRUE(shows("Café del Mar", PlayState::playing)) << log_->text();
    EXPECT_EQ(model()->track->artist, "Energy 52");
    EXPECT_EQ(model()->track->album, "Café del Mar");
    EXPECT_EQ(model()->track->lengthMicroseconds, 215'500'000);
    EXPECT_EQ(model()->displayName, "Bar speaker");
    EXPECT_EQ(model()->identity, platform::kOtherPlayerIdentity);
    // Dated 3 s before now at 20 s, playing: 23 s now.
    EXPECT_NEAR(seconds(), 23.0, 0.01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter_->shown() == model(); }, kWaitMs));
    EXPECT_EQ(
        std::get<std::string>(presenter_->currentUserInfo(platform::kOtherPlayerIdentity)->at("Name")), "Café del Mar");

    publish("bar", track("paused", "Café del Mar", "Energy 52", "Café del Mar", 215.5, 61.25, kNowMs - 10000));
    ASSERT_TRUE(shows("Café del Mar", PlayState::paused));
    EXPECT_NEAR(seconds(), 61.25, 0.01); // a paused position does not run on

    const std::uint64_t before = model()->activity;
    publish("bar", track("playing", "Sandstorm", "Darude", "", 233, 0, kNowMs - 500));
    ASSERT_TRUE(shows("Sandstorm", PlayState::playing));
    EXPECT_GT(model()->activity, before);
    EXPECT_NEAR(seconds(), 0.5, 0.01);
    // The album of the track before stays retained on the broker; it is no album of this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model()->track->album; }, kWaitMs)) << *model()->track->album;
    EXPECT_EQ(model()->track->title, "Sandstorm");

    const std::uint64_t beforeSeek = model()->activity;
    publish("bar", track("playing", "Sandstorm", "Darude", "", 233, 150, kNowMs - 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(seconds() - 150.2) < 0.01; }, kWaitMs)) << seconds();
    EXPECT_GT(model()->activity, beforeSeek);

    // Idle: still there, nothing to show, though the last track's attributes may stay on the broker.
    publish("bar", "state", "idle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model()->track && model()->state == PlayState::stopped; }, kWaitMs));
    EXPECT_TRUE(registered());

    publish("bar", "state", "off");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registered(); }, kWaitMs));
    EXPECT_EQ(source_->messagesRejected(), 0) << log_->text();

    // Home Assistant stops (its will on its status topic): what Statestream left behind is shown no more,
    // until it is back.
    publish("bar", track("playing", "Before the stop", "Artist", "", 100, 1, kNowMs));
    ASSERT_TRUE(shows("Before the stop", PlayState::playing));
    publisher_->publish("homeassistant/status", "offline", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registered(); }, kWaitMs));
    EXPECT_EQ(log_->count("Home Assistant went offline"), 1) << log_->text();
    publisher_->publish("homeassistant/status", "online", true);
    ASSERT_TRUE(shows("Before the stop", PlayState::playing));
}

// What is retained when the display starts is what it shows; only the entities named are followed.
TEST_F(HomeAssistantTest, TakesTheRetainedStateOfTheNamedEntitiesOnly)
{
    connectPublisher();
    publish("bar", track("paused", "Retained", "Someone", "Album", 100, 42, kNowMs - 60000));
    publish("kitchen", track("playing", "Elsewhere", "Other", "Album", 100, 1, kNowMs));
    QTest::qWait(100); // the publisher's messages reach the broker before the source subscribes
    startSource({"media_player.bar"});
    ASSERT_TRUE(shows("Retained", PlayState::paused)) << log_->text();
    EXPECT_NEAR(seconds(), 42.0, 0.01);
    EXPECT_EQ(model("media_player.kitchen"), nullptr);
    EXPECT_EQ(registry_->players().size(), 1u);
}

// Every message is untrusted: one that is not what its topic holds is one log line and changes nothing.
TEST_F(HomeAssistantTest, GarbageIsOneLineAndWhatIsShownStays)
{
    connectPublisher();
    startSource();
    publish("bar", track("playing", "Good", "Artist", "Album", 200, 10, kNowMs - 1000));
    ASSERT_TRUE(shows("Good", PlayState::playing));
    struct Garbage {
        const char* part;
        std::string payload;
        const char* why;
    };
    const std::vector<Garbage> garbage {
        {"media_title", "not json", "not one JSON value"},
        {"media_title", "42", "not a JSON text"},
        {"media_title", "\"a\", \"b\"", "not one JSON value"},
        {"media_duration", "-5", "not a number of seconds"},
        {"media_duration", "1e300", "not a number of seconds"},
        {"media_duration", "NaN", "not one JSON value"},
        {"media_position", "\"12\"", "not a number of seconds"},
        {"media_position_updated_at", "\"yesterday\"", "not a date and time"},
        {"media_position_updated_at", "1798200000", "not a date and time"},
        {"state", "Playing; rm -rf", "not a state"},
        {"media_title", "\"" + std::string(40 * 1024, 'x') + "\"", "at most"},
    };
    const double position = seconds();
    for (const auto& bad : garbage) {
        const int lines = log_->count(bad.why);
        publish("bar", bad.part, bad.payload);
        ASSERT_TRUE(QTest::qWaitFor([&] { return log_->count(bad.why) == lines + 1; }, kWaitMs))
            << bad.part << " " << bad.payload.substr(0, 40) << "\n"
            << log_->text();
    }
    EXPECT_EQ(source_->messagesRejected(), static_cast<int>(garbage.size()) - 1); // the oversized one never came in
    EXPECT_EQ(model()->track->title, "Good");
    EXPECT_EQ(model()->track->lengthMicroseconds, 200'000'000);
    EXPECT_EQ(model()->state, PlayState::playing);
    EXPECT_NEAR(seconds(), position, 0.01);
    // A title beyond the shared cap is cut, never refused.
    publish("bar", "media_title", json(std::string(10000, 'y')));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model()->track->title && model()->track->title->size() == 1024; }, kWaitMs));
}

// The cover is fetched from Home Assistant's server only, with the token its address carries; the token
// never reaches the log, and the same picture under a new token is not fetched again.
TEST_F(HomeAssistantTest, FetchesTheCoverFromTheServerOnlyAndNeverLogsItsToken)
{
    PictureServer server;
    connectPublisher();
    startSource({}, server.base());
    const std::string picture = "/api/media_player_proxy/media_player.bar?token=secret-token-1&cache=abc";
    publish("bar", track("playing", "With cover", "Artist", "Album", 200, 0, kNowMs, picture));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model() && model()->artwork; }, kWaitMs)) << log_->text();
    EXPECT_EQ(model()->artwork->image.pixelsWide(), 48);
    ASSERT_EQ(server.targets.size(), 1u);
    EXPECT_EQ(server.targets[0], picture);

    // Home Assistant renews the token: the same picture.
    publish("bar", "entity_picture", json("/api/media_player_proxy/media_player.bar?token=secret-token-2&cache=abc"));
    QTest::qWait(100);
    EXPECT_EQ(server.targets.size(), 1u);
    EXPECT_TRUE(model()->artwork);

    // Elsewhere: not fetched, said once, without the query.
    for (const std::string elsewhere :
        {"http://198.51.100.7/cover.jpg?token=secret-token-3", "//198.51.100.7/cover.jpg?token=secret-token-3",
            "file:///etc/passwd?token=secret-token-3", "https://127.0.0.1:1/x?token=secret-token-3"}) {
        const int lines = log_->count("not on home-assistant-url");
        publish("bar", "entity_picture", json(elsewhere));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log_->count("not on home-assistant-url") == lines + 1; }, kWaitMs))
            << elsewhere << "\n"
            << log_->text();
        EXPECT_FALSE(model()->artwork);
    }
    // Another picture is fetched again.
    publish("bar", "entity_picture", json("/api/media_player_proxy/media_player.bar?token=secret-token-4&cache=new"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.targets.size() == 2; }, kWaitMs));
    EXPECT_EQ(log_->count("secret-token"), 0) << log_->text();
}

// --list-players: each media player the broker holds, its state and track; or why the broker cannot be asked.
TEST_F(HomeAssistantTest, ListsTheMediaPlayersTheBrokerHolds)
{
    connectPublisher();
    publish("bar", track("playing", "Listed", "Someone", "Album", 100, 1, kNowMs));
    publish("kitchen", "state", "off");
    QTest::qWait(100); // the publisher's messages reach the broker before the listing subscribes
    platform::homeassistant::SourceOptions options;
    options.connection = connection();
    const std::string listing = platform::homeassistant::describeEntities(options);
    EXPECT_EQ(listing,
        "home-assistant media_player.bar  \"Bar speaker\"  playing \"Listed\" by \"Someone\"  followed\n"
        "home-assistant media_player.kitchen  \"media_player.kitchen\"  off  not shown while off\n");
    options.baseTopic = "elsewhere";
    EXPECT_NE(
        platform::homeassistant::describeEntities(options).find("no media player under \"elsewhere/media_player\""),
        std::string::npos);
    broker_.stop();
    EXPECT_NE(platform::homeassistant::describeEntities(options, 500).find("cannot be asked"), std::string::npos);
}

TEST(StatestreamParts, CoverAddressesAreOnTheServerOnly)
{
    const QString base = QStringLiteral("https://ha.example:8123");
    EXPECT_EQ(HomeAssistantSource::coverUrl(base, "/api/media_player_proxy/media_player.bar?token=t").toString(),
        QStringLiteral("https://ha.example:8123/api/media_player_proxy/media_player.bar?token=t"));
    EXPECT_EQ(HomeAssistantSource::coverUrl(base, "https://HA.example:8123/local/c.png").toString(),
        QStringLiteral("https://ha.example:8123/local/c.png"));
    for (const char* refused : {"https://ha.example/local/c.png", "http://ha.example:8123/local/c.png",
             "https://ha.example.evil:8123/c.png", "//ha.example.evil/c.png", "https://user@ha.example:8123/c.png",
             "data:image/png;base64,AAAA", "file:///etc/passwd", "api/relative", ""})
        EXPECT_TRUE(HomeAssistantSource::coverUrl(base, refused).isEmpty()) << refused;
    EXPECT_TRUE(HomeAssistantSource::coverUrl({}, "/api/x").isEmpty());
}

TEST(StatestreamParts, DecodesEachPartAsStatestreamEncodesIt)
{
    using platform::homeassistant::applyPart;
    EntityState entity;
    const QString source = QStringLiteral("test");
    EXPECT_FALSE(applyPart(entity, Part::state, "playing", source));
    EXPECT_EQ(entity.state, "playing");
    EXPECT_FALSE(applyPart(entity, Part::state, "\"paused\"", source));
    EXPECT_EQ(entity.state, "paused");
    EXPECT_FALSE(applyPart(entity, Part::title, "\"Caf\\u00e9 \\ud83c\\udfb5\"", source));
    EXPECT_EQ(entity.title, "Café 🎵");
    EXPECT_FALSE(applyPart(entity, Part::title, "null", source));
    EXPECT_FALSE(entity.title);
    EXPECT_FALSE(applyPart(entity, Part::duration, "215", source));
    EXPECT_EQ(entity.durationSeconds, 215.0);
    EXPECT_FALSE(applyPart(entity, Part::position, "12.345", source));
    EXPECT_EQ(entity.positionSeconds, 12.345);
    EXPECT_FALSE(applyPart(entity, Part::positionUpdatedAt, "\"2026-12-25T10:00:00.123456+00:00\"", source));
    EXPECT_EQ(entity.positionUpdatedAtMs,
        QDateTime::fromString(QStringLiteral("2026-12-25T10:00:00.123Z"), Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_FALSE(applyPart(entity, Part::positionUpdatedAt, "\"2026-12-25T11:00:00+01:00\"", source));
    EXPECT_EQ(entity.positionUpdatedAtMs,
        QDateTime::fromString(QStringLiteral("2026-12-25T10:00:00Z"), Qt::ISODate).toMSecsSinceEpoch());
    const EntityState kept = entity;
    for (const auto& [part, payload] : std::vector<std::pair<Part, QByteArray>> {{Part::duration, "360001"},
             {Part::position, "-0.1"}, {Part::positionUpdatedAt, "\"0001-01-01T00:00:00+00:00\""},
             {Part::positionUpdatedAt, "\"9999-12-31T23:59:59+00:00\""}, {Part::state, ""}, {Part::state, "\"\""},
             {Part::title, "[\"a\"]"}, {Part::picture, "{}"}}) {
        EXPECT_TRUE(applyPart(entity, part, payload, source)) << payload.constData();
        EXPECT_EQ(entity, kept) << payload.constData();
    }
}

} // namespace
