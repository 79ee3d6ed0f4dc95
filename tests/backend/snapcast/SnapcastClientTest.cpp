// The Snapcast client against Debian's real snapserver and snapclients: the group it follows, what that
// group's stream plays as its player says, the server's notifications, control, and a server that is down,
// restarts or is no Snapcast server.

#include "LocalPorts.h"
#include "RecordingLog.h"
#include "SnapServer.h"

#include "platform/Backends.h"
#include "platform/snapcast/SnapcastClient.h"
#include "platform/snapcast/SnapcastListing.h"
#include "platform/snapcast/SnapcastSource.h"

#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/player/PlayerPresenter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>

using namespace testsupport;
using platform::snapcast::ClientOptions;
using platform::snapcast::SnapcastClient;
using platform::snapcast::Snapshot;

namespace {

// An upper bound, not a pause: each wait ends as soon as its condition holds, so the generous
// value costs time only when a test fails.
constexpr int kWaitMs = 15000;

// Swaps the installed log for a recording one while a test runs and puts the earlier backends back
// afterwards. GoogleTest builds a new fixture for each test, so the log starts empty every time.
class SnapcastTest : public ::testing::Test {
protected:
    SnapcastTest()
        : saved_(platform::installedBackends())
    {
        // Starts from a copy of what is installed, so only the log is replaced and the other
        // backends stay as they were.
        platform::Backends backends = saved_;
        backends.log = log_;
        platform::installBackends(backends);
    }
    ~SnapcastTest() override { platform::installBackends(saved_); }

    // An empty follow leaves the choice of group to the client. The retry delays are cut to
    // between 50 and 200 ms, so tests that need several attempts stay short.
    ClientOptions optionsFor(int port, QString follow = {}) const
    {
        ClientOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = port;
        options.follow = std::move(follow);
        options.retryFirstMs = 50;
        options.retryMostMs = 200;
        return options;
    }

    std::shared_ptr<testsupport::RecordingLog> log_ = std::make_shared<testsupport::RecordingLog>();
    platform::Backends saved_;
};

// The opening state used for the Radio stream. Times are in seconds here and in milliseconds in
// the snapshot, so the duration 200.0 is expected as 200000, and the two artists arrive joined as
// "Ann, Bo".
const char* const kHello = R"({"playbackStatus": "playing", "position": 12.5,
    "metadata": {"title": "Hello", "artist": ["Ann", "Bo"], "album": "First", "duration": 200.0,
                 "artUrl": "http://127.0.0.1:1/cover.png"}})";

// A snapshot holds the position as it was at readAtNs, so while playing the time since then is
// added: 80000 read 250 ms ago gives 80250. In any other state the stored value already is the
// position.
std::int64_t positionNow(const Snapshot& snapshot)
{
    std::int64_t position = snapshot.positionMs;
    if (snapshot.state == Snapshot::State::playing) {
        // The steady clock must match the one behind readAtNs, as the difference between two
        // clocks would mean nothing.
        const auto now
            = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        position += (now - snapshot.readAtNs) / 1'000'000;
    }
    return position;
}

TEST_F(SnapcastTest, FollowsTheFirstGroupPlayingAndItsStreamsNotifications)
{
    SnapServer server(QStringLiteral(RAVEZAVO_STREAM_PLAYER), {QStringLiteral("Radio"), QStringLiteral("Other")});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startClient(QStringLiteral("kitchen")));
    ASSERT_TRUE(server.startClient(QStringLiteral("bar")));
    // The kitchen listens to the stream nothing feeds; the bar to Radio, whose player says what plays.
    ASSERT_TRUE(server.call(QStringLiteral("Group.SetStream"),
        {{QStringLiteral("id"), server.groupOf(QStringLiteral("kitchen"))},
            {QStringLiteral("stream_id"), QStringLiteral("Quiet")}}));
    ASSERT_TRUE(server.call(QStringLiteral("Group.SetStream"),
        {{QStringLiteral("id"), server.groupOf(QStringLiteral("bar"))},
            {QStringLiteral("stream_id"), QStringLiteral("Radio")}}));
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), kHello));

    SnapcastClient client(optionsFor(server.controlPort()));
    // Bound once and read again after every wait, so the client has to update this same object in
    // place.
    const auto& now = client.current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.connected && now.title == QLatin1String("Hello"); }, kWaitMs));
    // An ASSERT, because the group is dereferenced right below.
    ASSERT_TRUE(now.group);
    EXPECT_EQ(now.group->streamId, QLatin1String("Radio"));
    EXPECT_EQ(now.group->id, server.groupOf(QStringLiteral("bar")));
    EXPECT_EQ(now.state, Snapshot::State::playing);
    EXPECT_EQ(now.artist, QLatin1String("Ann, Bo"));
    EXPECT_EQ(now.album, QLatin1String("First"));
    EXPECT_EQ(now.artUrl, QLatin1String("http://127.0.0.1:1/cover.png"));
    EXPECT_EQ(now.durationMs, 200000);
    // Both groups are listed although only one is followed.
    EXPECT_EQ(now.groups.size(), 2u);

    // A seek and a pause come as notifications; the position counted on agrees with the player's.
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), R"({"position": 80.0})"));
    // The stored position is the reported one, not the one counted on, so it can be compared
    // exactly: 80.0 s is 80000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.positionMs == 80000; }, kWaitMs));
    // Half a second is allowed for the time between the seek and this reading; the paused position
    // below gets no such margin because it must stand still.
    EXPECT_NEAR(static_cast<double>(positionNow(now)), 80000.0, 500.0);
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), R"({"playbackStatus": "paused", "position": 81.0})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.state == Snapshot::State::paused; }, kWaitMs));
    EXPECT_EQ(positionNow(now), 81000);

    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"),
        R"({"playbackStatus": "playing", "position": 0, "metadata": {"title": "Next one", "artist": ["Cy"]}})"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return now.title == QLatin1String("Next one") && now.state == Snapshot::State::playing; }, kWaitMs));
    EXPECT_EQ(now.artist, QLatin1String("Cy"));
    EXPECT_EQ(now.album, QString()) << "metadata is whole: the previous track's album is gone";
    EXPECT_FALSE(now.durationMs);
    // A run without trouble writes nothing to the log; the text is printed if it does.
    EXPECT_EQ(log_->lines().size(), 0u) << log_->text();
}

TEST_F(SnapcastTest, FollowsTheChosenClientAcrossStreamChangesAndControlsItsStream)
{
    SnapServer server(QStringLiteral(RAVEZAVO_STREAM_PLAYER), {QStringLiteral("Radio"), QStringLiteral("Other")});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startClient(QStringLiteral("bar")));
    ASSERT_TRUE(server.startClient(QStringLiteral("kitchen")));
    // The group's id is read once and used to the end, since moving a group to another stream
    // leaves its id as it is.
    const QString kitchen = server.groupOf(QStringLiteral("kitchen"));
    ASSERT_TRUE(server.call(QStringLiteral("Group.SetStream"),
        {{QStringLiteral("id"), kitchen}, {QStringLiteral("stream_id"), QStringLiteral("Quiet")}}));
    // Radio and Other both have a playing track while the kitchen is on an idle stream, so an
    // empty title below shows that the chosen client counts for more than what is playing
    // elsewhere.
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), kHello));
    ASSERT_TRUE(server.setProperties(QStringLiteral("Other"),
        R"({"playbackStatus": "playing", "position": 1, "metadata": {"title": "Elsewhere"}})"));

    // The client was started as "kitchen"; the different case here checks that names are matched
    // without regard to it.
    SnapcastClient client(optionsFor(server.controlPort(), QStringLiteral("KITCHEN")));
    const auto& now = client.current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.connected && now.group && now.group->id == kitchen; }, kWaitMs));
    EXPECT_EQ(now.group->streamId, QLatin1String("Quiet"));
    EXPECT_EQ(now.state, Snapshot::State::stopped) << "an idle stream is no player playing";
    EXPECT_EQ(now.title, QString());

    // Someone moves the kitchen to another stream: the group's notification, then that stream's track.
    ASSERT_TRUE(server.call(QStringLiteral("Group.SetStream"),
        {{QStringLiteral("id"), kitchen}, {QStringLiteral("stream_id"), QStringLiteral("Other")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.title == QLatin1String("Elsewhere"); }, kWaitMs));
    EXPECT_EQ(now.state, Snapshot::State::playing);

    // The listing asks the server through a client of its own, given the same choice to follow, so
    // it must mark the same stream as the client above does.
    const std::string listing
        = platform::snapcast::describeServer(optionsFor(server.controlPort(), QStringLiteral("kitchen")));
    EXPECT_NE(listing.find("stream \"Radio\" playing  not followed (snapcast-client)"), std::string::npos) << listing;
    // The track names no artist, which the listing prints as an empty pair of quotes.
    EXPECT_NE(listing.find("stream \"Other\" playing \"Elsewhere\" by \"\"  followed"), std::string::npos) << listing;

    // Two commands are sent without waiting between them, and the comparison below wants them in
    // this order. The toggle reaches the stream's player under the name playPause.
    client.send(SnapcastClient::Command::next);
    client.send(SnapcastClient::Command::togglePause);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server.commands(QStringLiteral("Other")) == (QStringList {"next", "playPause"});
        },
        kWaitMs));
    // Control must go to the followed stream alone, so the other player has received nothing.
    EXPECT_TRUE(server.commands(QStringLiteral("Radio")).isEmpty());
}

TEST_F(SnapcastTest, AServerDownAtStartOrRestartedIsOneLineEachAndFollowedAgain)
{
    // The object already knows its control port before start is called, so the client can be aimed
    // at a server that is not up yet.
    SnapServer server(QStringLiteral(RAVEZAVO_STREAM_PLAYER));
    SnapcastClient client(optionsFor(server.controlPort()));
    const auto& now = client.current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_->count("cannot be reached") == 1; }, kWaitMs));
    const std::string listing = platform::snapcast::describeServer(optionsFor(server.controlPort()));
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix; the reason in the brackets is left open.
    EXPECT_EQ(
        listing.rfind("snapcast 127.0.0.1:" + std::to_string(server.controlPort()) + "  cannot be asked (", 0), 0u)
        << listing;
    // The listing's own client said it too: those lines are not the followed client's.
    const std::size_t listingLines = log_->lines().size() - 1;
    QTest::qWait(400); // several retries in that time, none of them a line of its own
    EXPECT_EQ(log_->lines().size(), 1u + listingLines) << log_->text();

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startClient(QStringLiteral("bar")));
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), kHello));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.title == QLatin1String("Hello"); }, kWaitMs));
    EXPECT_EQ(log_->count("reached again"), 1) << log_->text();

    server.stop();
    // Losing the connection must also clear the group, so that nothing of the old server is shown
    // as current.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !now.connected && !now.group; }, kWaitMs));
    EXPECT_EQ(log_->count("lost"), 1) << log_->text();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startClient(QStringLiteral("bar")));
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), kHello));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.title == QLatin1String("Hello"); }, kWaitMs));
    // The followed client's four lines are: cannot be reached, reached again, lost, and reached
    // again after the restart. Retries in between add none.
    EXPECT_EQ(log_->lines().size(), 4u + listingLines) << log_->text();
}

// The followed stream as a player of the shared model: what the system reads through the proxies, its cover
// fetched once per address, control through the model's hook.
TEST_F(SnapcastTest, TheFollowedStreamIsAPlayerOfTheSharedModel)
{
    SnapServer server(QStringLiteral(RAVEZAVO_STREAM_PLAYER));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startClient(QStringLiteral("bar")));
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), kHello));
    // The registry is shared by the source, which enters its player there, and the scripting side,
    // which looks it up; the assertions below therefore cover the whole way from server to proxy.
    auto registry = std::make_shared<platform::player::PlayerRegistry>();
    auto center = std::make_shared<platform::InProcessNotificationCenter>();
    platform::player::PlayerPresenter presenter(registry, center);
    std::vector<QString> fetched;
    // Stands in for the download: it notes the address and calls back before returning, so the
    // source has to cope with an answer that arrives inside its own request.
    auto fetch = [&](const QString& url, QObject*,
                     std::function<void(std::shared_ptr<const platform::player::Artwork>)> done) {
        fetched.push_back(url);
        auto artwork = std::make_shared<platform::player::Artwork>();
        artwork->bytes = {1, 2, 3};
        done(artwork);
    };
    platform::snapcast::SnapcastSource source(optionsFor(server.controlPort()), registry, &presenter, fetch);
    const auto scripting = platform::player::scriptingOf(registry);
    // Looks the player up anew for every reading, so each one sees what the registry holds at that
    // moment and not an earlier player.
    const auto proxy
        = [&] { return platform::PlayerProxy(scripting->playerWithBundleIdentifier(platform::kOtherPlayerIdentity)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy().currentTrack().name() == "Hello"; }, kWaitMs));
    EXPECT_EQ(proxy().currentTrack().artist(), "Ann, Bo");
    EXPECT_EQ(proxy().playerState(), platform::kPlayerStatePlaying);
    EXPECT_NEAR(proxy().currentTrack().realDuration(), 200.0, 0.01);
    // The position counts on while the stream plays, so 12.5 is met only within a margin.
    EXPECT_NEAR(proxy().realPlayerPosition(), 12.5, 0.5);
    EXPECT_EQ(fetched, (std::vector<QString> {QStringLiteral("http://127.0.0.1:1/cover.png")}));
    ASSERT_TRUE(source.model()->artwork);

    // Changes the position alone, so the track and its cover address stay as they were.
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), R"({"position": 20.0})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy().realPlayerPosition() >= 19.5; }, kWaitMs));
    EXPECT_EQ(fetched.size(), 1u) << "the same address is not fetched again";
    ASSERT_TRUE(server.setProperties(QStringLiteral("Radio"), R"({"metadata": {"title": "Bare"}})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy().currentTrack().name() == "Bare"; }, kWaitMs));
    EXPECT_FALSE(source.model()->artwork) << "a track without a cover address has none, never the previous one's";
    // Another machine names no file of this one.
    ASSERT_TRUE(server.setProperties(
        QStringLiteral("Radio"), R"({"metadata": {"title": "Local", "artUrl": "file:///etc/passwd"}})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy().currentTrack().name() == "Local"; }, kWaitMs));
    // Still one address in the list: the file address was never handed to the fetcher, so the
    // refusal comes before any fetch and not from a failed one.
    EXPECT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(source.model()->artwork);

    // The control hook is checked before it is called, then followed through the server to the
    // command that the stream's player receives.
    ASSERT_TRUE(source.model()->control);
    source.model()->control->next();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.commands(QStringLiteral("Radio")) == QStringList {"next"}; }, kWaitMs));

    // With the server gone the player has to leave the registry too, not merely stop playing.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registry->running(platform::kOtherPlayerIdentity); }, kWaitMs));
}

// Not a Snapcast server on the port: the line says so once, the client keeps trying and shows nothing.
TEST_F(SnapcastTest, AServerThatAnswersGarbageIsOneLineAndRetried)
{
    struct Case {
        const char* name;
        // A byte array and not a C string, so that a row can hold 64 KiB of filler or nothing at
        // all.
        QByteArray answer;
    };
    const Case cases[] = {
        {"not json", "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"json of another kind", "[1, 2, 3]\n"},
        {"a status without groups",
            R"({"id": 1, "jsonrpc": "2.0", "result": {"server": {}}})"
            "\n"},
        {"an endless line", QByteArray(64 * 1024, 'x')},
        {"silence", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected count is one line per case, so lines from the case before must go first.
        log_->clear();
        // Declared before the client, so the client is destroyed first and never outlives the port
        // it talks to.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        int accepted = 0;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                ++accepted;
                // The socket is also the context object, so the connection ends with it. The case
                // is captured by reference, which holds because the table outlives the listener.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                    socket->readAll();
                    // The endless line keeps coming; everything else is said once.
                    for (int i = 0; i < (c.answer.size() > 1000 ? 64 : 1); ++i)
                        socket->write(c.answer);
                });
                // Each retry opens a new socket; without this they would all stay until the
                // listener is destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        auto options = optionsFor(listener.serverPort());
        // In the silent case nothing ever arrives, so only this timeout ends an attempt and lets
        // the next one begin.
        options.timeoutMs = 300;
        // The endless line is 64 writes of 64 KiB, 4 MiB without a line break, which is four times
        // this limit.
        options.maxLineBytes = 1024 * 1024;
        SnapcastClient client(options);
        // Four connections mean the first attempt and three retries, so the single log line below
        // is proved against repeated failures.
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepted >= 4; }, kWaitMs));
        EXPECT_EQ(log_->lines().size(), 1u) << log_->text();
        EXPECT_FALSE(client.current().connected);
    }
}

} // namespace
