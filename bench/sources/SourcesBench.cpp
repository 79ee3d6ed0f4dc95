// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// sources_bench [--changes N]
// Each music server as a source, against the real server on 127.0.0.1: the source fills the shared player
// model, the presenter posts, Notif sets the inputs of a recording composition view. Measures the time from a
// change made on the server (MPD: another song, a pause, a resume, each sent by another client; Snapcast: the
// stream's player announcing a new track) to the view's last input of that change (median, p99, max); and
// for MPD's seeks, the time to the player's clock and to the view's Position input. Home Assistant: a media
// player's change (a new track, a pause, a resume) published as its MQTT Statestream publishes it, on
// Debian's mosquitto.
#include "BenchSupport.h"
#include "DiscardingLog.h"
#include "MosquittoBroker.h"
#include "MpdFixture.h"
#include "SnapServer.h"

#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/PlayerNames.h"
#include "platform/homeassistant/HomeAssistantSource.h"
#include "platform/mpd/MpdSource.h"
#include "platform/player/PlayerPresenter.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/snapcast/SnapcastSource.h"
#include "src/Notif.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakeServices.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The system installed on one registry and presenter, as the program installs it, with a recording view.
struct Display {
    std::shared_ptr<platform::InProcessNotificationCenter> center
        = std::make_shared<platform::InProcessNotificationCenter>();
    std::shared_ptr<platform::player::PlayerRegistry> registry = std::make_shared<platform::player::PlayerRegistry>();
    // Members are built in declaration order, so the center and the registry have to stay above
    // the presenter, which takes both.
    platform::player::PlayerPresenter presenter {registry, center};
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    // Stays null until the constructor body has installed the backends: Notif is created without
    // arguments, so nothing hands it the backends directly.
    std::shared_ptr<Notif> notif;

    Display()
    {
        platform::Backends backends;
        backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
        backends.mainBundle = std::make_shared<fakes::FakeBundle>();
        backends.log = std::make_shared<testsupport::DiscardingLog>();
        // The center the presenter was given. With a separate one here, what the presenter posts
        // would not reach Notif.
        backends.notificationCenter = center;
        backends.userNotificationCenter = std::make_shared<fakes::FakeUserNotificationCenter>();
        // Scripting and workspace are both derived from the registry the source fills, so the
        // player state asked for through the backends is the state under measurement.
        backends.playerScripting = platform::player::scriptingOf(registry);
        backends.workspace = platform::player::workspaceOf(registry);
        backends.runLoop = std::make_shared<platform::qt::QtRunLoop>(); // the position poll's timer
        platform::installBackends(backends);
        notif = std::make_shared<Notif>();
        // The recording view is attached before notifications are turned on and the initial status
        // is read, so the inputs of the very first refresh are recorded too.
        notif->setQc(view);
        notif->turnOnNotifications();
        notif->updateInitialStatus(); // as the application delegate does: the position poll starts
    }
    // Runs before the members are destroyed, so the installed backends are replaced while the
    // center and registry they refer to still exist. The next benchmark then installs its own set.
    ~Display() { platform::installBackends({}); }

    // The view's last refresh since `from` (an index into its inputs) set `key` to `value`, and went on to
    // the refresh's last input (the artwork).
    bool refreshed(std::size_t from, const char* key, const platform::InputValue& value) const
    {
        // Follows the newest value of `key` and succeeds at the first Artwork input that comes
        // after a match. For Song=One, Artwork, Song=Two, Artwork and the value Two, the first
        // Artwork finds `matched` false and the second returns true. A match whose Artwork has not
        // arrived yet gives false, so the caller goes on waiting.
        bool matched = false;
        for (std::size_t i = from; i < view->inputs.size(); ++i) {
            const auto& set = view->inputs[i];
            // InputValue is a variant, and variants holding different alternatives compare
            // unequal. The expected value must therefore have the type the view records: a
            // std::string for Song, a bool for State.
            if (set.key == key)
                matched = set.value == value;
            else if (set.key == "Artwork" && matched)
                return true;
        }
        return false;
    }
};

// How the latencies of one source are printed.
void report(const char* what, const std::vector<double>& latencies, int failed)
{
    const testsupport::Percentiles p = testsupport::percentiles(latencies);
    // The count is of measured changes only. With 100 changes of which 2 timed out, it prints 98
    // and the note about the failures.
    std::printf("%s (%zu changes%s): median %.2f ms, p99 %.2f ms, max %.2f ms\n", what, latencies.size(),
        failed ? ", some never reached the view" : "", p.median, p.p99, p.max);
}

int benchMpd(int changes)
{
    testsupport::MpdServer server;
    const QString music = server.musicFolder();
    // The two tracks differ in title, artist and album, and in where the picture comes from: the
    // first is written with one, the second relies on the cover file placed in its folder below.
    if (!players_test::writeTrack(music, {"a/one.flac", "One", "Ann", "First", 600, players_test::pngOf(0xff0000, 300)})
        || !players_test::writeTrack(music, {"b/two.flac", "Two", "Bo", "Second", 600})) {
        std::fprintf(stderr, "cannot write the music folder\n");
        return 1;
    }
    QFile cover(QDir(music).filePath(QStringLiteral("b/cover.png")));
    if (!cover.open(QIODevice::WriteOnly) || cover.write(players_test::pngOf(0x00ff00, 300)) <= 0)
        return 1;
    // Closing flushes QFile's buffer, so the whole picture is on disk before the server starts.
    cover.close();
    if (!server.start())
        return 1;
    players_test::MpdRemote remote(server.port());
    // The order matters: the database has to know the files before they can be queued, and the
    // queue has to be filled before its entry 0 can play.
    if (!remote.updateDatabase() || !remote.queue({QStringLiteral("a/one.flac"), QStringLiteral("b/two.flac")})
        || !remote.play(0))
        return 1;

    Display display;
    platform::mpd::SourceOptions options;
    options.client = players_test::optionsFor(server.port());
    // Declared after the display, so it is destroyed first, while the registry and presenter it
    // was given are still there.
    platform::mpd::MpdSource source(options, display.registry, &display.presenter);
    const platform::InputValue first = std::string("One");
    // Waiting for the first song keeps connecting and the first refresh out of the timed changes.
    if (!testsupport::waitForEvents([&] { return display.refreshed(0, "Song", first); }, 20000)) {
        std::fprintf(stderr, "mpd: the first song never reached the view\n");
        return 1;
    }

    std::vector<double> latencies;
    int failed = 0;
    // The queue position now playing, 0 after play(0) above. The first timed change therefore
    // moves to 1, titled "Two".
    int song = 0;
    for (int i = 0; i < changes; ++i) {
        // Taken before the command is sent, so that inputs left by earlier changes cannot satisfy
        // this one. The timer also starts before the command, so the time the remote needs to send
        // it is part of the latency.
        const std::size_t from = display.view->inputs.size();
        QElapsedTimer timer;
        timer.start();
        std::function<bool()> shown;
        // Each step undoes or follows the one before: a new song, a pause, a resume, then the next
        // song while playing. With 100 changes that makes 34 songs, 33 pauses and 33 resumes.
        switch (i % 3) {
        case 0: // another song, with its cover
            song = 1 - song;
            remote.play(song);
            // The expected value is captured by copy because `shown` is called after this case has
            // ended. `from` and `display` outlive the wait, so references to them are enough.
            shown = [&, title = platform::InputValue(std::string(song ? "Two" : "One"))] {
                return display.refreshed(from, "Song", title);
            };
            break;
        case 1:
            remote.pause(true);
            shown = [&, paused = platform::InputValue(false)] { return display.refreshed(from, "State", paused); };
            break;
        default:
            remote.pause(false);
            shown = [&, playing = platform::InputValue(true)] { return display.refreshed(from, "State", playing); };
            break;
        }
        // A change that times out is counted but adds no latency, so the 10 seconds of waiting do
        // not distort the percentiles.
        if (!testsupport::waitForEvents(shown, 10000)) {
            ++failed;
            continue;
        }
        // Nanoseconds to milliseconds: 2500000 ns becomes 2.5.
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("mpd: a change on the server (another song with its cover, a pause, a resume) to the view's last input",
        latencies, failed);

    // A seek changes no notification: the view's Position input follows at the system's next position poll
    // (once a second), as for every player; the source's clock has it at once.
    std::vector<double> seeks;
    std::vector<double> clockSeeks;
    // Asks for the position through the same registry the source updates, which bypasses Notif and
    // the view. That separates the clock's delay from the poll's.
    const platform::PlayerProxy proxy(
        platform::player::scriptingOf(display.registry)->playerWithBundleIdentifier(platform::kOtherPlayerIdentity));
    for (int i = 0; i < 20; ++i) {
        const std::size_t from = display.view->inputs.size();
        // Targets run from 100 to 290 in steps of 10. The gap is wider than both tolerances below,
        // so the position of the previous seek does not pass for the new one: even after a full 5
        // second wait, 105 is not within 0.5 of 110.
        const std::int64_t to = 100 + 10 * i;
        QElapsedTimer timer;
        timer.start();
        remote.seekTo(static_cast<double>(to));
        bool clocked = false;
        const bool shown = testsupport::waitForEvents(
            [&] {
                // The condition is evaluated repeatedly, so the flag keeps the first moment the
                // clock agreed and stops later calls from adding the same seek again.
                if (!clocked && std::abs(proxy.realPlayerPosition() - static_cast<double>(to)) < 0.5) {
                    clocked = true;
                    clockSeeks.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                }
                // Walks from the newest input back to `from`. The comparison happens before the
                // decrement, so the unsigned index never wraps: with 9 inputs and `from` 7 it
                // visits 8 and 7, and with nothing new the body does not run.
                for (std::size_t k = display.view->inputs.size(); k-- > from;) {
                    const auto& set = display.view->inputs[k];
                    if (set.key != "Position")
                        continue;
                    const auto* seconds = std::get_if<std::int64_t>(&set.value);
                    // Only the newest Position decides. Playback may have moved on by the time of
                    // the poll, so for a seek to 130 the values 130, 131 and 132 are accepted.
                    return seconds && *seconds >= to && *seconds <= to + 2;
                }
                return false;
            },
            5000);
        if (shown)
            seeks.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const testsupport::Percentiles clock = testsupport::percentiles(clockSeeks);
    const testsupport::Percentiles poll = testsupport::percentiles(seeks);
    // A seek can reach the clock and still miss the view within its 5 seconds, so the two counts
    // may differ and are printed separately.
    std::printf("mpd: a seek on the server to the player's clock (%zu seeks): median %.2f ms, p99 %.2f ms; to the "
                "view's Position input at the next position poll (%zu seeks): median %.0f ms, max %.0f ms\n",
        clockSeeks.size(), clock.median, clock.p99, seeks.size(), poll.median, poll.max);
    // Missed seeks show up only in the counts above; the result depends on the timed changes
    // alone.
    return failed ? 1 : 0;
}

int benchSnapcast(int changes)
{
    testsupport::SnapServer server(QStringLiteral(RAVEZAVO_STREAM_PLAYER));
    // Track 0 is announced before the source exists, so the source has to learn it from the state
    // it finds on connecting.
    if (!server.start() || !server.startClient(QStringLiteral("bench"))
        || !server.setProperties(QStringLiteral("Radio"),
            R"({"playbackStatus": "playing", "position": 0, "metadata": {"title": "Track 0", "artist": ["Ann"]}})"))
        return 1;
    Display display;
    platform::snapcast::ClientOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = server.controlPort();
    platform::snapcast::SnapcastSource source(options, display.registry, &display.presenter);
    const platform::InputValue first = std::string("Track 0");
    if (!testsupport::waitForEvents([&] { return display.refreshed(0, "Song", first); }, 20000)) {
        std::fprintf(stderr, "snapcast: the first track never reached the view\n");
        return 1;
    }
    std::vector<double> latencies;
    int failed = 0;
    // Starts at 1 because Track 0 is already shown. Every title is new, so each announcement is a
    // real change and cannot be mistaken for the one before.
    for (int i = 1; i <= changes; ++i) {
        const std::size_t from = display.view->inputs.size();
        const std::string title = "Track " + std::to_string(i);
        const platform::InputValue expected = title;
        QElapsedTimer timer;
        timer.start();
        // The result is not examined here: an announcement that does not get through ends as a
        // timed-out wait and is counted as failed.
        server.setProperties(QStringLiteral("Radio"),
            QStringLiteral(
                R"({"playbackStatus": "playing", "position": 0, "metadata": {"title": "%1", "artist": ["Ann"], "duration": 200.0}})")
                .arg(QString::fromStdString(title))
                .toUtf8());
        if (!testsupport::waitForEvents([&] { return display.refreshed(from, "Song", expected); }, 10000)) {
            ++failed;
            continue;
        }
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("snapcast: the stream's player announcing a new track to the view's last input", latencies, failed);
    return failed ? 1 : 0;
}

int benchHomeAssistant(int changes)
{
    testsupport::MosquittoBroker broker;
    if (!broker.start())
        return 1;
    platform::mqtt::ConnectionOptions connection;
    connection.host = "127.0.0.1";
    connection.port = broker.port();
    // Plays Home Assistant's part on the broker. The source gets only a copy of the options and is
    // a client of its own.
    platform::mqtt::MqttConnection homeAssistant(connection, nullptr, nullptr);
    if (!testsupport::waitForEvents([&] { return homeAssistant.isConnected(); }, 20000))
        return 1;
    // One change as Statestream sends it: the state, then every attribute JSON-encoded, each retained.
    const auto publish = [&](const char* state, const std::string& title) {
        const auto part = [&](const char* key, const std::string& payload) {
            homeAssistant.publish(
                std::string("homeassistant/media_player/bar/") + key, QByteArray::fromStdString(payload), true);
        };
        part("state", state);
        part("volume_level", "0.4");
        part("media_content_type", "\"music\"");
        part("media_duration", "215.0");
        part("media_position", "12.5");
        part("media_position_updated_at",
            "\"" + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() + "\"");
        // The title is put between quotes without escaping, so it must not contain a quote or a
        // backslash; the "Track N" titles used here do not.
        part("media_title", "\"" + title + "\"");
        part("media_artist", "\"Ann\"");
        part("media_album_name", "\"First\"");
        part("friendly_name", "\"Bar\"");
        part("supported_features", "152461");
    };
    Display display;
    platform::homeassistant::SourceOptions options;
    options.connection = connection;
    platform::homeassistant::HomeAssistantSource source(options, display.registry, &display.presenter);
    // No events have been waited for since the source was created, so its subscription may come
    // after these messages. Being retained, they are delivered to it even then.
    publish("playing", "Track 0");
    const platform::InputValue first = std::string("Track 0");
    if (!testsupport::waitForEvents([&] { return display.refreshed(0, "Song", first); }, 20000)) {
        std::fprintf(stderr, "home-assistant: the first track never reached the view\n");
        return 1;
    }
    std::vector<double> latencies;
    int failed = 0;
    int track = 0;
    for (int i = 0; i < changes; ++i) {
        const std::size_t from = display.view->inputs.size();
        QElapsedTimer timer;
        timer.start();
        std::function<bool()> shown;
        switch (i % 3) {
        case 0: // a new track
            // The counter goes up before it is used, so the first new title is "Track 1". The
            // pause and the resume repeat the current title and differ in the state.
            publish("playing", "Track " + std::to_string(++track));
            shown = [&, title = platform::InputValue("Track " + std::to_string(track))] {
                return display.refreshed(from, "Song", title);
            };
            break;
        case 1:
            publish("paused", "Track " + std::to_string(track));
            shown = [&, paused = platform::InputValue(false)] { return display.refreshed(from, "State", paused); };
            break;
        default:
            publish("playing", "Track " + std::to_string(track));
            shown = [&, playing = platform::InputValue(true)] { return display.refreshed(from, "State", playing); };
            break;
        }
        if (!testsupport::waitForEvents(shown, 10000)) {
            ++failed;
            continue;
        }
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("home-assistant: a media player's change published by Statestream (a new track, a pause, a resume) to "
           "the view's last input",
        latencies, failed);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is constructed, since that is when Qt chooses
    // its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption changesOption(QStringLiteral("changes"), QStringLiteral("Timed changes per source."),
        QStringLiteral("n"), QStringLiteral("100"));
    parser.addOption(changesOption);
    parser.addHelpOption();
    parser.process(app);
    // Text that is not a number gives 0, and with 0 the timed loops do not run.
    const int changes = parser.value(changesOption).toInt();
    // The results are stored first and combined afterwards: calling the benchmarks inside the ||
    // expression would skip the remaining ones after a failure.
    const int mpd = benchMpd(changes);
    const int snapcast = benchSnapcast(changes);
    const int homeAssistant = benchHomeAssistant(changes);
    return mpd || snapcast || homeAssistant ? 1 : 0;
}
