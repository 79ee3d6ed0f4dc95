// lyrics_bench [--lines N] [--rate R] [--seeks S] [--seed X] [--words]
// A fake MPRIS2 player on a private dbus-daemon plays a track whose synced lyrics it sends in xesam:asText;
// the real backend mirrors it and the lyrics feeder sets the Lyric input of a timing composition view. The
// benchmark knows the player's true clock (it starts the play and sends the seeks itself) and measures, for
// every line, the time from the moment its timestamp is reached to the moment the view got it: median, 99th
// percentile and maximum, for the lines reached by playing and for those a seek jumps to. With --words each
// line has three timed words and the benchmark measures the LyricSung input at every word's time instead.
#include "DiscardingLog.h"
#include "FakeMprisPlayer.h"
#include "PrivateBus.h"

#include "platform/Backends.h"
#include "platform/lyrics/LyricsFeeder.h"
#include "platform/mpris/MprisNowPlaying.h"
#include "platform/mpris/MprisWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes when each value of the measured input (Lyric, or LyricSung) arrives; nothing else is drawn.
class TimingView final : public platform::CompositionView {
public:
    explicit TimingView(std::string key)
        : key_(std::move(key))
    {
    }
    struct Arrival {
        std::int64_t atNanoseconds;
        std::string text;
    };
    std::vector<Arrival> lyrics;

    platform::Rect frame() const override { return {0, 0, 1920, 1080}; }
    void addSubview(const std::shared_ptr<platform::View>&) override { }
    void addConstraints(const std::vector<platform::LayoutConstraint>&) override { }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>&) override { }
    void setTranslatesAutoresizingMaskIntoConstraints(bool) override { }
    bool loadCompositionFromFile(const std::optional<std::string>&) override { return true; }
    bool isRendering() const override { return true; }
    bool startRendering() override { return true; }
    bool setValueForInputKey(const platform::InputValue& value, const std::string& key) override
    {
        if (key == key_)
            if (const auto* text = std::get_if<std::string>(&value))
                lyrics.push_back({steadyNanoseconds(), *text});
        return true;
    }
    platform::Value valueForOutputKey(const std::string&) const override { return {}; }
    void addObserverForKeyPath(std::weak_ptr<platform::KeyValueObserver>, std::string, unsigned, void*) override { }

private:
    std::string key_;
};

// One stretch of the player's true clock: from `startNanoseconds` it counts from `positionMs` at `rate`.
struct Stretch {
    std::int64_t startNanoseconds;
    std::int64_t positionMs;
};

struct Expected {
    std::int64_t atNanoseconds;
    std::string text;
    bool bySeek;
};

// Runs the event loop, sleeping in it, until `done` holds or `timeoutMs` passes: a busy wait would take the
// core the feeder's timers run on.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(const char* what, const std::vector<double>& latenciesMs)
{
    if (latenciesMs.empty())
        return;
    std::printf("%-22s %4zu changes: median %.1f ms, p99 %.1f ms, max %.1f ms, min %.1f ms\n", what, latenciesMs.size(),
        percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99),
        *std::max_element(latenciesMs.begin(), latenciesMs.end()),
        *std::min_element(latenciesMs.begin(), latenciesMs.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption linesOption(
        QStringLiteral("lines"), QStringLiteral("Lines of lyrics played."), QStringLiteral("n"), QStringLiteral("150"));
    QCommandLineOption rateOption(
        QStringLiteral("rate"), QStringLiteral("The player's rate."), QStringLiteral("r"), QStringLiteral("1.0"));
    QCommandLineOption seeksOption(
        QStringLiteral("seeks"), QStringLiteral("Seeks while playing."), QStringLiteral("n"), QStringLiteral("10"));
    QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Seed of the line times."), QStringLiteral("x"), QStringLiteral("14"));
    QCommandLineOption wordsOption(
        QStringLiteral("words"), QStringLiteral("Three timed words a line; measure LyricSung at each word."));
    parser.addOptions({linesOption, rateOption, seeksOption, seedOption, wordsOption});
    parser.addHelpOption();
    parser.process(app);
    const int lineCount = std::max(parser.value(linesOption).toInt(), 2);
    const double rate = std::clamp(parser.value(rateOption).toDouble(), 0.1, 8.0);
    const int seekCount = std::max(parser.value(seeksOption).toInt(), 0);
    const bool words = parser.isSet(wordsOption);

    platform::installBackends({.log = std::make_shared<testsupport::DiscardingLog>()});
    testsupport::startPrivateBus();

    // Lines 100 to 600 ms apart, as fast singing and slow ballads have them; with --words, three words a line at
    // a third of the way to the next line each. Every moment the measured input changes, with its new text.
    std::mt19937 random(parser.value(seedOption).toUInt());
    std::uniform_int_distribution<int> gap(100, 600);
    const auto stamp = [](std::int64_t ms, char open, char close) {
        char text[32];
        std::snprintf(text, sizeof text, "%c%02lld:%02lld.%03lld%c", open, static_cast<long long>(ms / 60000),
            static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000), close);
        return std::string(text);
    };
    struct Moment {
        std::int64_t ms;
        std::string text;
    };
    std::vector<Moment> moments;
    std::string lrc;
    std::int64_t at = 500;
    for (int i = 0; i < lineCount; ++i) {
        const int next = gap(random);
        const std::string name = "line " + std::to_string(i);
        if (!words) {
            lrc += stamp(at, '[', ']') + name + "\n";
            moments.push_back({at, name});
        } else {
            lrc += stamp(at, '[', ']');
            std::string sung;
            for (int w = 0; w < 3; ++w) {
                const std::int64_t wordAt = at + next * w / 3;
                const std::string word = w == 0 ? name : "w" + std::to_string(w);
                lrc += stamp(wordAt, '<', '>') + word + (w < 2 ? " " : "\n");
                sung += (w == 0 ? "" : " ") + word;
                moments.push_back({wordAt, sung});
            }
        }
        at += next;
    }
    const auto textAt = [&](std::int64_t positionMs) {
        const auto after = std::upper_bound(moments.begin(), moments.end(), positionMs,
            [](std::int64_t position, const Moment& moment) { return position < moment.ms; });
        return after == moments.begin() ? std::string() : std::prev(after)->text;
    };

    testsupport::FakeMprisPlayer player(QStringLiteral("org.mpris.MediaPlayer2.lyrics_bench"));
    QVariantMap metadata {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/bench/lyrics")))},
        {QStringLiteral("xesam:title"), QStringLiteral("Timed")},
        {QStringLiteral("xesam:artist"), QStringList {QStringLiteral("Bench")}},
        {QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong((at + 5000) * 1000))},
        {QStringLiteral("xesam:asText"), QString::fromStdString(lrc)},
    };
    player.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}, {QStringLiteral("Rate"), rate},
        {QStringLiteral("Position"), QVariant::fromValue(qlonglong(0))}, {QStringLiteral("Metadata"), metadata}};

    platform::mpris::MprisWatcher watcher(QDBusConnection::sessionBus(), nullptr, {});
    platform::mpris::MprisNowPlaying nowPlaying(&watcher);
    platform::lyrics::LyricsOptions options;
    options.server.clear();
    platform::lyrics::LyricsFeeder feeder(nowPlaying, options);
    auto view = std::make_shared<TimingView>(words ? "LyricSung" : "Lyric");
    feeder.attachView(view);
    if (!runUntil([&] { return !view->lyrics.empty(); }, 10000)) {
        std::fprintf(stderr, "lyrics_bench: the lyrics never arrived\n");
        return 1;
    }
    // Paused at the start, so that the benchmark itself starts the clock it measures against.
    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")},
        {QStringLiteral("Position"), QVariant::fromValue(qlonglong(0))}});
    runUntil([&] { return !nowPlaying.playing() && watcher.settled(); }, 5000);
    runUntil([] { return false; }, 200);
    view->lyrics.clear();

    std::vector<Stretch> stretches {{steadyNanoseconds(), 0}};
    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
        {QStringLiteral("Position"), QVariant::fromValue(qlonglong(0))}});

    // Seeks at even intervals of the play, alternately back and forth by a few lines.
    const auto playMs = static_cast<double>(moments.back().ms) / rate;
    std::vector<std::unique_ptr<QTimer>> seekTimers;
    for (int k = 0; k < seekCount; ++k) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&, k] {
            const std::int64_t now = steadyNanoseconds();
            const Stretch& last = stretches.back();
            const auto positionMs = last.positionMs
                + static_cast<std::int64_t>(static_cast<double>(now - last.startNanoseconds) / 1e6 * rate);
            const std::int64_t target = std::max<std::int64_t>(positionMs + (k % 2 == 0 ? -2500 : 1700), 0);
            stretches.push_back({now, target});
            player.seeked(QVariant::fromValue(qlonglong(target * 1000)));
        });
        timer->start(static_cast<int>(playMs * (k + 1) / (seekCount + 1)));
        seekTimers.push_back(std::move(timer));
    }
    const std::int64_t stopAt
        = stretches.front().startNanoseconds + static_cast<std::int64_t>((playMs + 4000.0 * (seekCount + 1)) * 1e6);
    runUntil(
        [&] {
            return (!view->lyrics.empty() && view->lyrics.back().text == moments.back().text)
                || steadyNanoseconds() > stopAt;
        },
        static_cast<int>(playMs) + 10000 * (seekCount + 1));

    // Every line change the true clock asks for: each line as the play reaches it, and the line each seek
    // lands in.
    std::vector<Expected> expected;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const Stretch& stretch = stretches[s];
        const std::int64_t endNanoseconds
            = s + 1 < stretches.size() ? stretches[s + 1].startNanoseconds : std::numeric_limits<std::int64_t>::max();
        if (s > 0)
            expected.push_back({stretch.startNanoseconds, textAt(stretch.positionMs), true});
        for (const Moment& moment : moments) {
            if (moment.ms <= stretch.positionMs)
                continue;
            const auto due = stretch.startNanoseconds
                + static_cast<std::int64_t>(static_cast<double>(moment.ms - stretch.positionMs) * 1e6 / rate);
            if (due >= endNanoseconds)
                break;
            expected.push_back({due, moment.text, false});
        }
    }
    std::vector<double> played;
    std::vector<double> sought;
    int missed = 0;
    std::size_t from = 0;
    for (const Expected& change : expected) {
        // The first arrival of that line from a little before it was due: the feeder is never meant to be early.
        const auto found = std::find_if(view->lyrics.begin() + static_cast<std::ptrdiff_t>(from), view->lyrics.end(),
            [&](const TimingView::Arrival& arrival) {
                return arrival.text == change.text && arrival.atNanoseconds >= change.atNanoseconds - 100'000'000;
            });
        if (found == view->lyrics.end()) {
            ++missed;
            continue;
        }
        from = static_cast<std::size_t>(found - view->lyrics.begin());
        (change.bySeek ? sought : played)
            .push_back(static_cast<double>(found->atNanoseconds - change.atNanoseconds) / 1e6);
    }
    std::printf("lyrics_bench: %d lines%s, rate %.2f, %d seeks, default backend options (coalescing %d ms)\n",
        lineCount, words ? " of three timed words" : "", rate, seekCount,
        platform::mpris::BackendOptions {}.coalesceMs);
    report(words ? "word reached by play" : "line reached by play", played);
    report(words ? "word a seek lands in" : "line a seek lands in", sought);
    if (missed > 0)
        std::printf("%d expected changes never shown (a seek landing in the line already shown counts here)\n", missed);
    testsupport::stopPrivateBus();
    platform::installBackends({});
    return 0;
}
