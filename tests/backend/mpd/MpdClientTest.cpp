// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The MPD client against Debian's real mpd: what it reads of the server while a person plays, pauses,
// seeks, skips and stops on another client, its covers, and a server that is down, restarts, wants a
// password or is no MPD server at all.

#include "LocalPorts.h"
#include "MpdFixture.h"

#include "platform/mpd/MpdListing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <random>
#include <thread>

using namespace players_test;
using namespace testsupport;
using platform::mpd::Snapshot;
using namespace std::chrono_literals;

namespace {

// Connection and song are checked before the title is read, so this can be asked of any snapshot,
// including one taken before the client has connected.
bool plays(const Snapshot& snapshot, const char* title, Snapshot::State state = Snapshot::State::playing)
{
    return snapshot.connected && snapshot.state == state && snapshot.song && snapshot.song->title == title;
}

// No picture gives an empty string, so a missing cover shows as a failed comparison and not as a
// crash.
std::string bytesOf(const std::shared_ptr<const platform::Bytes>& bytes)
{
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The client's elapsed time now, counted on from when it was true.
std::int64_t elapsedNow(const Snapshot& snapshot)
{
    // The stored time was true at readAtNs and only moves on while playing. Example: 42000 ms read
    // 300,000,000 ns ago is 42300 ms now, while a paused song stays at 42000.
    std::int64_t elapsed = snapshot.elapsedMs;
    if (snapshot.state == Snapshot::State::playing) {
        const auto now
            = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        // Both times are nanoseconds of the steady clock, so a change of the system's time does
        // not disturb the difference; the division turns it into milliseconds.
        elapsed += (now - snapshot.readAtNs) / 1'000'000;
    }
    return elapsed;
}

// Starts a server with three songs that differ in their cover: one inside the file, one beside it
// in the folder, and none. The order of the steps counts: the files must exist before the database
// is updated, and the database must know them before they can be queued.
class MpdClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two pictures differ, so a cover shown with the wrong song is noticed.
        embedded_ = pngOf(0xff0000);
        folderCover_ = pngOf(0x00ff00, 16);
        ASSERT_TRUE(writeTrack(server_.musicFolder(),
            {QStringLiteral("a/one.flac"), QStringLiteral("One"), QStringLiteral("Ann"), QStringLiteral("First"), 60,
                embedded_}));
        ASSERT_TRUE(writeTrack(server_.musicFolder(),
            {QStringLiteral("b/two.flac"), QStringLiteral("Two"), QStringLiteral("Bo"), QStringLiteral("Second"), 60}));
        QFile cover(QDir(server_.musicFolder()).filePath(QStringLiteral("b/cover.png")));
        ASSERT_TRUE(cover.open(QIODevice::WriteOnly) && cover.write(folderCover_) == folderCover_.size());
        // Closed before the server starts, so that it finds the whole picture on the disk.
        cover.close();
        // Neither artist, album nor picture: this song shows that nothing is carried over from the
        // one before it.
        ASSERT_TRUE(writeTrack(server_.musicFolder(),
            {QStringLiteral("c/three.flac"), QStringLiteral("Three"), QString(), QString(), 60}));
        ASSERT_TRUE(server_.start());
        remote_ = std::make_unique<MpdRemote>(server_.port());
        ASSERT_TRUE(remote_->updateDatabase());
        ASSERT_TRUE(remote_->queue(
            {QStringLiteral("a/one.flac"), QStringLiteral("b/two.flac"), QStringLiteral("c/three.flac")}));
    }

    // Declared before the remote, so it is destroyed after it: the remote goes while its server is
    // still there.
    MpdServer server_;
    std::unique_ptr<MpdRemote> remote_;
    QByteArray embedded_;
    QByteArray folderCover_;
};

TEST_F(MpdClientTest, FollowsPlayPauseSeekSkipAndStopWithTheCoversOfEachSong)
{
    ClientWatch watch(optionsFor(server_.port()));
    // The client learns of things on its own thread, so each step of these tests waits for a
    // snapshot that shows the change before checking the details.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.connected; }));
    EXPECT_EQ(watch.snapshot().state, Snapshot::State::stopped);

    ASSERT_TRUE(remote_->play(0));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "One"); }));
    // A copy, so that the checks below all look at one moment even if the client reads again
    // meanwhile.
    Snapshot now = watch.snapshot();
    EXPECT_EQ(now.song->artist, "Ann");
    EXPECT_EQ(now.song->album, "First");
    EXPECT_EQ(now.song->uri, "a/one.flac");
    EXPECT_FALSE(now.song->stream);
    // Asserted because the next line reads the value, which is absent for streams.
    ASSERT_TRUE(now.song->durationMs);
    EXPECT_NEAR(static_cast<double>(*now.song->durationMs), 60000.0, 100.0);
    EXPECT_EQ(bytesOf(now.artwork), embedded_.toStdString()) << "the picture inside the file";
    ASSERT_TRUE(now.next);
    EXPECT_EQ(now.next->title, "Two");

    ASSERT_TRUE(remote_->pause(true));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "One", Snapshot::State::paused); }));

    ASSERT_TRUE(remote_->seekTo(42.0));
    // The song is paused, so the time stands still and a window of 100 ms either side of the 42
    // seconds is enough.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.elapsedMs >= 41900 && s.elapsedMs <= 42100; }));
    EXPECT_EQ(watch.snapshot().state, Snapshot::State::paused);

    ASSERT_TRUE(remote_->pause(false));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "One"); }));
    // The time counted on from the client's last read agrees with the server's own within half a second.
    std::this_thread::sleep_for(300ms); // let the clock run a little from its anchor
    // The server is asked first and the client's time worked out just after, so the allowed half
    // second also has to cover the time between the two.
    const auto server = remote_->elapsedMs();
    ASSERT_TRUE(server);
    EXPECT_NEAR(static_cast<double>(elapsedNow(watch.snapshot())), static_cast<double>(*server), 500.0);

    ASSERT_TRUE(remote_->next());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Two"); }));
    EXPECT_EQ(bytesOf(watch.snapshot().artwork), folderCover_.toStdString()) << "the folder's cover file";
    // What comes next has moved on along with the song: the queue is One, Two, Three.
    EXPECT_EQ(watch.snapshot().next->title, "Three");

    ASSERT_TRUE(remote_->next());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Three"); }));
    EXPECT_EQ(watch.snapshot().artwork, nullptr) << "a song without any cover has none, not the previous one's";
    // The last song of the queue has nothing after it.
    EXPECT_FALSE(watch.snapshot().next);

    ASSERT_TRUE(remote_->stop());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.state == Snapshot::State::stopped; }));
    // Ordinary playing, pausing, skipping and stopping are no news worth a line; those are for
    // trouble with the server and its return.
    EXPECT_TRUE(watch.lines().empty());
}

TEST_F(MpdClientTest, EverySongIsShownWithItsOwnUpNextWhileAnotherClientSkipsQuickly)
{
    ClientWatch watch(optionsFor(server_.port()));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.connected; }));
    // Skips that land while the client is still reading what the one before changed.
    for (int round = 0; round < 20; ++round)
        for (const int position : {0, 1, 2})
            ASSERT_TRUE(remote_->play(position));
    // The last of the 60 commands plays position 2, so Three is where the client must settle. Only
    // then is the history complete enough to look through.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Three"); }));

    // The only pairs the queue allows; an empty title stands for nothing next.
    const std::map<std::string, std::string> upNext {{"One", "Two"}, {"Two", "Three"}, {"Three", ""}};
    std::size_t songs = 0;
    // Checks every snapshot that was passed on, not just the last. One that joined the song of one
    // read with the next song of another would show up here as a wrong pair.
    for (const Snapshot& seen : watch.history()) {
        if (!seen.song)
            continue;
        ++songs;
        // Looking up with at throws on a title that was never queued, which fails the test as
        // well.
        EXPECT_EQ(seen.next ? seen.next->title : std::string(), upNext.at(seen.song->title))
            << "shown with " << seen.song->title;
    }
    // Without this the loop would also pass if no snapshot had held a song at all.
    EXPECT_GT(songs, 0u);
}

TEST_F(MpdClientTest, ControlsReachTheServer)
{
    ClientWatch watch(optionsFor(server_.port()));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.connected; }));
    using Command = platform::mpd::Client::Command;
    // Sent through the client under test and not the remote. Nothing was playing, so play starts
    // with the first song of the queue.
    watch.client().send(Command::play);
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "One"); }));
    watch.client().send(Command::next);
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Two"); }));
    watch.client().send(Command::togglePause);
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Two", Snapshot::State::paused); }));
    watch.client().send(Command::previous);
    // Only the title is checked, so the test does not settle whether going back from a paused song
    // also resumes it.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.song && s.song->title == "One"; }));
}

TEST_F(MpdClientTest, CoversAreReadInChunksAndRefusedBeyondTheCap)
{
    // Far more than one chunk, and bytes no decoder is needed for: the client hands them on as they are.
    QByteArray large(700 * 1024, '\0');
    // A fixed seed gives the same bytes on every run. As they follow no pattern, a chunk that was
    // lost, repeated or put in the wrong place changes the result.
    std::mt19937 random(7);
    for (char& byte : large)
        byte = static_cast<char>(random());
    // Writes over the cover made in SetUp; opening for writing only empties the file first.
    QFile cover(QDir(server_.musicFolder()).filePath(QStringLiteral("b/cover.png")));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly) && cover.write(large) == large.size());
    cover.close();
    ASSERT_TRUE(remote_->play(1));

    {
        // In a scope of its own, so this client is gone before the capped one connects.
        ClientWatch watch(optionsFor(server_.port()));
        ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Two"); }));
        EXPECT_EQ(bytesOf(watch.snapshot().artwork), large.toStdString());
    }
    auto capped = optionsFor(server_.port());
    // 512 KiB is 524288 bytes, and the cover has 716800.
    capped.artworkMaxBytes = 512 * 1024;
    ClientWatch watch(capped);
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Two"); }));
    // Only the picture is refused. The song itself is still shown, as the wait above has seen.
    EXPECT_EQ(watch.snapshot().artwork, nullptr);
    // The refused cover left the connection usable.
    ASSERT_TRUE(remote_->next());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Three"); }));
}

TEST_F(MpdClientTest, AServerDownAtStartOrGoneIsOneLineAndIsReachedAgain)
{
    ASSERT_TRUE(remote_->play(0));
    server_.stop();
    // The client starts while nobody listens on the port. That must neither fail nor block its
    // start, only give a line and further tries.
    ClientWatch watch(optionsFor(server_.port()));
    ASSERT_TRUE(watch.waitForLines(1));
    std::this_thread::sleep_for(500ms); // several retries in that time, none of them a line of its own
    ASSERT_EQ(watch.lines().size(), 1u);
    EXPECT_NE(watch.lines()[0].find("cannot be reached"), std::string::npos) << watch.lines()[0];
    // The line names the host and port that were tried, so a wrong setting can be seen from it.
    EXPECT_NE(watch.lines()[0].find("127.0.0.1:" + std::to_string(server_.port())), std::string::npos);
    EXPECT_FALSE(watch.snapshot().connected);

    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.connected; }));
    // Waited for separately, because the line may come a moment after the snapshot that says
    // connected.
    ASSERT_TRUE(watch.waitForLines(2));
    EXPECT_NE(watch.lines()[1].find("reached again"), std::string::npos) << watch.lines()[1];

    // A new remote for the restarted server; the one from SetUp was made for the run that was
    // stopped.
    MpdRemote again(server_.port());
    ASSERT_TRUE(again.play(0));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "One"); }));
    server_.stop();
    // Losing the server also clears the song, so nothing that is no longer known to play stays on
    // show.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return !s.connected && !s.song; }));
    ASSERT_TRUE(watch.waitForLines(3));
    EXPECT_NE(watch.lines()[2].find("lost"), std::string::npos) << watch.lines()[2];
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return s.connected; }));
    // The line comes just after the first answer; one for the loss, one for the return, nothing else.
    ASSERT_TRUE(watch.waitForLines(4));
    EXPECT_NE(watch.lines()[3].find("reached again"), std::string::npos) << watch.lines()[3];
    // Counted at the end as well, so a repeated line anywhere along the way fails the test.
    EXPECT_EQ(watch.lines().size(), 4u);
}

// Anything that is not an MPD server on the port: a web server's answer, a silence, a flood of bytes.
TEST(MpdClientGarbage, AServerThatIsNoMpdIsOneLineAndRetried)
{
    struct Case {
        const char* name;
        QByteArray greeting;
    };
    // Each greeting goes wrong in its own way: another protocol, 5000 bytes without a line end,
    // and a proper first line followed at once by answers to questions nobody asked.
    const Case cases[] = {
        {"web server", "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"binary", QByteArray(5000, '\x01')},
        {"almost mpd", "OK MPD 0.23.0\nvolume: 50\nstate: play\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = freePort();
        // Shared by the two threads: the server counts its connections and the test reads the
        // count, while stop goes the other way.
        std::atomic<int> accepted {0};
        std::atomic<bool> stop {false};
        // A plain socket server on a thread of its own, since the client under test blocks in its own thread.
        std::thread serverThread([&] {
            // Made inside the thread that uses it, since Qt's sockets belong to the thread that
            // created them.
            QTcpServer listener;
            ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
            while (!stop) {
                // A short wait, so that the loop soon notices stop. The waiting calls do their own
                // work and need no event loop on this thread.
                if (!listener.waitForNewConnection(20))
                    continue;
                QTcpSocket* socket = listener.nextPendingConnection();
                ++accepted;
                socket->write(c.greeting);
                socket->waitForBytesWritten(1000);
                // Gives the client up to 100 ms to say something, then sends the same bytes again.
                // A client that accepted the first greeting thus gets garbage for an answer too.
                socket->waitForReadyRead(100);
                socket->write(c.greeting);
                socket->waitForBytesWritten(1000);
                socket->close();
                // The listener owns the socket and would keep it until its own end, so it is freed
                // here after each connection.
                delete socket;
            }
        });
        auto options = optionsFor(port);
        options.timeoutMs = 500;
        {
            ClientWatch watch(options);
            ASSERT_TRUE(watch.waitForLines(1));
            const auto tried = std::chrono::steady_clock::now();
            // Four connections prove that the client keeps trying, and the ten seconds end the
            // wait if it does not.
            while (accepted < 4 && std::chrono::steady_clock::now() - tried < 10s)
                std::this_thread::sleep_for(20ms); // counting the retries the server sees; bounded
            EXPECT_GE(accepted.load(), 4) << "retried";
            // After at least four tries there must still be just the one line, so a lasting fault
            // does not fill the log.
            EXPECT_EQ(watch.lines().size(), 1u) << watch.lines()[0];
            EXPECT_FALSE(watch.snapshot().connected);
        }
        // The client is already gone with its scope, so the end of the server cannot add a line.
        // The thread uses stop and accepted by reference and must be joined before they go.
        stop = true;
        serverThread.join();
    }
}

TEST(MpdClientPassword, TheRightPasswordPlaysAndAWrongOneIsOneLineWithoutIt)
{
    const QString password = QStringLiteral("pass-for-the-test");
    MpdServer server(password);
    ASSERT_TRUE(writeTrack(server.musicFolder(), {QStringLiteral("one.flac"), QStringLiteral("One"), {}, {}, 30}));
    ASSERT_TRUE(server.start());
    // The remote needs the password as well, or it could neither update the database nor fill the
    // queue.
    MpdRemote remote(server.port(), password);
    ASSERT_TRUE(remote.updateDatabase());
    ASSERT_TRUE(remote.queue({QStringLiteral("one.flac")}));
    ASSERT_TRUE(remote.play(0));

    ClientWatch right(optionsFor(server.port(), password.toStdString()));
    ASSERT_TRUE(right.waitFor([](const Snapshot& s) { return plays(s, "One"); }));

    ClientWatch wrong(optionsFor(server.port(), "not-it-at-all"));
    // The song is playing and the other client sees it, so the wrong password is the only reason
    // left for this one to show nothing.
    ASSERT_TRUE(wrong.waitForLines(1));
    EXPECT_NE(wrong.lines()[0].find("password was refused"), std::string::npos) << wrong.lines()[0];
    // The refused password must not be repeated in the line, where it would end up in a log.
    EXPECT_EQ(wrong.lines()[0].find("not-it-at-all"), std::string::npos);
    EXPECT_FALSE(wrong.snapshot().song);
}

} // namespace

namespace {

// A radio station over HTTP: its name and the title it sends now make a stream, which has no cover and no
// length.
TEST_F(MpdClientTest, AStreamIsItsStationsNameAndTheTitleItSendsNow)
{
    QTemporaryDir station;
    const QString audio = station.filePath(QStringLiteral("radio.ogg"));
    const QString titleFile = station.filePath(QStringLiteral("title"));
    QProcess sox;
    // Makes five minutes of a plain tone from no input, long enough to outlast the waits below.
    sox.start(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
            audio, QStringLiteral("synth"), QStringLiteral("300"), QStringLiteral("sine"), QStringLiteral("300")});
    ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);
    // Replaces the whole title. The file closes when the lambda returns, which writes the text out
    // for the radio script to read.
    const auto setTitle = [&](const char* title) {
        QFile file(titleFile);
        return file.open(QIODevice::WriteOnly) && file.write(title) > 0;
    };
    ASSERT_TRUE(setTitle("Artist - Song"));
    const int port = freePort();
    QProcess radio;
    // The script's path is a macro that must expand to a string literal, since it is pasted into
    // QStringLiteral.
    radio.start(QStringLiteral("python3"),
        {QStringLiteral(RAVEZAVO_ICY_RADIO), QString::number(port), audio, QStringLiteral("300"), titleFile});
    // A started process is not yet a listening one, so the port is waited for too before the
    // server is sent there.
    ASSERT_TRUE(radio.waitForStarted(10000) && waitUntilServing(radio, port));
    const QString uri = QStringLiteral("http://127.0.0.1:%1/radio.ogg").arg(port);
    ASSERT_TRUE(remote_->queue({uri}));
    // Position 0 is the stream only because queue replaces the three songs put there by SetUp.
    ASSERT_TRUE(remote_->play(0));

    ClientWatch watch(optionsFor(server_.port()));
    // Allows more time than the other waits, as the title travels inside the stream and arrives
    // only along with its audio.
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Artist - Song"); }, 20s));
    Snapshot now = watch.snapshot();
    EXPECT_TRUE(now.song->stream);
    // The station's name and the title of the moment are kept in separate fields, so the change of
    // title below must leave the name as it is.
    EXPECT_EQ(now.song->name, "Test Radio");
    EXPECT_EQ(now.song->uri, uri.toStdString());
    EXPECT_FALSE(now.song->durationMs);
    EXPECT_EQ(now.artwork, nullptr);

    ASSERT_TRUE(setTitle("Other - Tune"));
    ASSERT_TRUE(watch.waitFor([](const Snapshot& s) { return plays(s, "Other - Tune"); }, 20s));
    EXPECT_EQ(watch.snapshot().song->name, "Test Radio");
    // Ended and waited for here, so the script is gone before the folder with its audio and title
    // is removed.
    radio.kill();
    radio.waitForFinished(5000);
}

TEST_F(MpdClientTest, ListingSaysWhatEachServerPlaysOrWhyItCannotBeAsked)
{
    ASSERT_TRUE(remote_->play(0));
    // The whole text is compared, down to the two spaces between the parts and the line end, so a
    // change in the wording has to be made here too.
    EXPECT_EQ(platform::mpd::describeServer({"127.0.0.1", server_.port(), {}}),
        "mpd 127.0.0.1:" + std::to_string(server_.port()) + "  playing \"One\" by \"Ann\"  followed\n");
    // A port with nobody listening, so the connection is refused and the listing has to give a
    // reason.
    const int nobody = freePort();
    const std::string down = platform::mpd::describeServer({"127.0.0.1", nobody, {}});
    // Finding the text at position 0 makes this a check of how the line begins. The reason after
    // the bracket is left out, as its wording may vary with the system.
    EXPECT_EQ(down.rfind("mpd 127.0.0.1:" + std::to_string(nobody) + "  cannot be reached (", 0), 0u) << down;
}

} // namespace
