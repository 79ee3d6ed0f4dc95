// render-composition: draws a composition offscreen, with the inputs given on the command line, into PNG
// files. It hosts the composition exactly as the display does (QuickCompositionView in a QQuickWindow), on
// Qt's offscreen platform with the software renderer unless the environment chooses otherwise.

#include "platform/Backends.h"
#include "platform/CompositionInputs.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/qt/CompositionCatalog.h"
#include "platform/qt/QrCodeImage.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QuickCompositionView.h"
#include "platform/qt/SystemLog.h"
#include "platform/settings/SettingsTable.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::qt::QuickCompositionView;

constexpr const char* kHelp = R"(Usage: render-composition --composition FILE --out FILE.png [options]

Draws a composition offscreen with the given inputs and writes what it shows to a PNG file.

Options:
  --composition NAME|FILE
                       the composition to draw: a scene's name as the display's composition setting
                       takes it (cover, lyrics, ...: ravezavo --list-compositions lists them), or a QML
                       document such as resources/ravezavo.qtz
  --out FILE.png       where the final picture goes, after every step below and --time-ms
  --size WxH           the size of the picture in pixels (default 1920x1080; 1..16384 each side)
  --set KEY=VALUE      sets an input: Song, Artist, Album, Lyric, NextLyric, Lyrics, LyricSung,
                       NextSong, NextArtist, QrLabel take text (in Lyrics, \n is a line
                       break); Duration and Position whole numbers of seconds; State and
                       LyricsSynced true or false (also 1/0, yes/no)
  --clear KEY          sets an input to absent (text keys become undefined, Artwork "")
  --qr TEXT            shows a QR code of TEXT as the QrCode input, as the display's qr setting does
  --qr-label TEXT      sets QrLabel beside it, as the display's qr-label setting does
  --artwork FILE       sets Artwork to the picture in FILE (PNG, JPEG, ...), decoded as the display
                       decodes artwork
  --audio FILE.wav     plays FILE into the audio inputs (Level, Spectrum, Beat, Tempo) in real time from
                       this step on, as if the speakers played it; follow it with --wait-ms and
                       --snapshot to see the composition react
  --wait-ms N          lets the composition run for N milliseconds (animations and timers in real time,
                       or on the stepped clock)
  --snapshot FILE.png  writes the picture as it is at this point of the steps
  --resize WxH         gives the window a new size, as a screen that changes its mode does; later
                       pictures have that size
  --time-ms N          runs the composition for N milliseconds after the last step, before --out
                       (default 0: the picture right after the inputs are set)
  --stepped-clock      runs animations and timers (QML's Timer too) on a clock of fixed 50 ms steps, one
                       step per frame drawn, as fast as frames draw: --wait-ms and --time-ms take a
                       fraction of their time and give the same pictures on a busy machine. The clock
                       stands still while pictures load; while a sound file plays it runs no faster than
                       the wall clock. A composition whose root item has a number property steppedTime
                       gets the clock's time there (milliseconds since the epoch, as Date.now() gives);
                       Date.now() itself still runs on the wall clock. Needs the software renderer (the
                       default).
  --print-count        prints the composition's output as "Count=N" on standard output at the end
  --fail-on-warning    exits with status 1 when the composition logged a QML warning
  -h, --help           shows this text

--set, --clear, --artwork, --audio, --wait-ms, --snapshot and --resize are steps, done in the order
given, after the composition has loaded and started; --composition, --size, --out, --time-ms, --qr,
--qr-label and the flags may stand anywhere. Qt's own options (such as -platform) are accepted too.

Log lines of the composition (QML warnings, console.log) go to standard error.
Exit status: 0 when every picture was written; 1 when the composition does not load, a picture cannot
be read or written, or --fail-on-warning saw a warning; 2 for a mistake on the command line.

Examples:
  render-composition --composition resources/ravezavo.qtz --size 1920x1080 --out playing.png \
      --set Song="Blue in Green" --set Artist="Miles Davis" --set Album="Kind of Blue" \
      --set Duration=337 --set Position=95 --set State=true --artwork cover.jpg --time-ms 1500
  render-composition --composition mine.qtz --size 720x1280 --set State=true --set Position=10 \
      --snapshot at10.png --wait-ms 2000 --snapshot at12.png --out end.png
  render-composition --composition resources/ravezavo.qtz --set State=true --audio song.wav \
      --wait-ms 4000 --snapshot beat1.png --wait-ms 250 --snapshot beat2.png --out end.png
)";

struct UsageError {
    std::string message;
};

struct Step {
    enum class Kind { set, clear, artwork, audio, wait, snapshot, resize } kind;
    std::string key;
    std::string value;
};

struct Options {
    std::string composition;
    std::string out;
    int width = 1920;
    int height = 1080;
    int timeMs = 0;
    bool printCount = false;
    bool failOnWarning = false;
    std::optional<std::string> qr;
    std::optional<std::string> qrLabel;
    bool steppedClock = false;
    std::vector<Step> steps;
};

std::optional<long long> wholeNumber(std::string_view text)
{
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

int milliseconds(const std::string& option, const std::string& text)
{
    const auto value = wholeNumber(text);
    if (!value || *value < 0 || *value > 3'600'000)
        throw UsageError {option + " takes a number of milliseconds from 0 to 3600000, not \"" + text + "\""};
    return int(*value);
}

// "\n" in a command-line value as a line break, "\\" as a backslash: a shell passes neither easily.
std::string withLineBreaks(const std::string& value)
{
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
            result += value[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            result += value[i];
        }
    }
    return result;
}

// WIDTHxHEIGHT in pixels, 1 to 16384 each.
std::pair<int, int> pictureSize(const std::string& option, const std::string& size)
{
    const auto x = size.find('x');
    const auto width = x == std::string::npos ? std::nullopt : wholeNumber(std::string_view(size).substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : wholeNumber(std::string_view(size).substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > 16384 || *height > 16384)
        throw UsageError {option + " takes WIDTHxHEIGHT in pixels, 1 to 16384 each, not \"" + size + "\""};
    return {int(*width), int(*height)};
}

// "Song, Artist, ... and NextArtist": the track's, the lyrics' and the next track's inputs, which --set and
// --clear take.
std::string inputNames()
{
    std::vector<std::string_view> keys;
    for (const auto& input : platform::kTrackInputs)
        keys.push_back(input.key);
    for (const auto& input : platform::kLyricsInputs)
        keys.push_back(input.key);
    for (const auto& input : platform::kUpNextInputs)
        keys.push_back(input.key);
    std::string names;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            names += i + 1 == keys.size() ? " and " : ", ";
        names += keys[i];
    }
    return names;
}

// The audio inputs come only from a sound file (--audio), as on the display they come only from the
// sound server.
platform::InputKind checkInputKey(const std::string& key)
{
    const auto input = platform::findInput(key);
    const auto& audio = platform::kAudioInputs;
    if (input && std::any_of(std::begin(audio), std::end(audio), [&](const auto& a) { return a.key == key; }))
        throw UsageError {key + " is an audio input: feed it from a sound file with --audio FILE.wav"};
    if (!input)
        throw UsageError {"\"" + key + "\" is no input; the inputs are " + inputNames()};
    return input->kind;
}

Options parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::string option = arguments[i].toStdString();
        std::optional<std::string> inlineValue;
        if (const auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = option.substr(equals + 1);
            option.resize(equals);
        }
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError {option + " needs a value"};
            return arguments[++i].toStdString();
        };
        if (option == "-h" || option == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (option == "--composition") {
            options.composition = value();
        } else if (option == "--out") {
            options.out = value();
        } else if (option == "--size") {
            const auto [width, height] = pictureSize(option, value());
            options.width = width;
            options.height = height;
        } else if (option == "--resize") {
            const std::string size = value();
            pictureSize(option, size);
            options.steps.push_back({Step::Kind::resize, {}, size});
        } else if (option == "--set") {
            const std::string assignment = value();
            const auto equals = assignment.find('=');
            if (equals == std::string::npos)
                throw UsageError {"--set takes KEY=VALUE, not \"" + assignment + "\""};
            Step step {Step::Kind::set, assignment.substr(0, equals), assignment.substr(equals + 1)};
            const platform::InputKind kind = checkInputKey(step.key);
            if (kind == platform::InputKind::image)
                throw UsageError {step.key + " is a picture: give it with --artwork FILE"};
            if (kind == platform::InputKind::number && !wholeNumber(step.value))
                throw UsageError {step.key + " takes a whole number of seconds, not \"" + step.value + "\""};
            if (step.key == "Lyrics")
                step.value = withLineBreaks(step.value);
            if (kind == platform::InputKind::boolean) {
                const std::string& v = step.value;
                if (v == "true" || v == "1" || v == "yes")
                    step.value = "true";
                else if (v == "false" || v == "0" || v == "no")
                    step.value = "false";
                else
                    throw UsageError {step.key + " takes true or false, not \"" + v + "\""};
            }
            options.steps.push_back(step);
        } else if (option == "--clear") {
            Step step {Step::Kind::clear, value(), {}};
            checkInputKey(step.key);
            options.steps.push_back(step);
        } else if (option == "--artwork") {
            options.steps.push_back({Step::Kind::artwork, "Artwork", value()});
        } else if (option == "--audio") {
            options.steps.push_back({Step::Kind::audio, {}, value()});
        } else if (option == "--wait-ms") {
            options.steps.push_back({Step::Kind::wait, {}, std::to_string(milliseconds(option, value()))});
        } else if (option == "--snapshot") {
            options.steps.push_back({Step::Kind::snapshot, {}, value()});
        } else if (option == "--qr") {
            options.qr = value();
        } else if (option == "--qr-label") {
            options.qrLabel = value();
        } else if (option == "--time-ms") {
            options.timeMs = milliseconds(option, value());
        } else if (option == "--print-count" && !inlineValue) {
            options.printCount = true;
        } else if (option == "--fail-on-warning" && !inlineValue) {
            options.failOnWarning = true;
        } else if (option == "--stepped-clock" && !inlineValue) {
            options.steppedClock = true;
        } else {
            throw UsageError {"unknown option \"" + arguments[i].toStdString() + "\" (see --help)"};
        }
    }
    if (options.composition.empty())
        throw UsageError {"--composition NAME|FILE is required"};
    // A scene's name, as the display's composition setting takes it, unless a file of that name is here.
    if (platform::settings::isCompositionName(options.composition)
        && !QFileInfo(QString::fromStdString(options.composition)).isFile()) {
        const auto catalog = platform::qt::CompositionCatalog::forRunningExecutable();
        const auto found = catalog.find(options.composition);
        if (!found)
            throw UsageError {"no composition is called \"" + options.composition + "\"; " + catalog.listing()};
        options.composition = *found;
    }
    if (options.out.empty())
        throw UsageError {"--out FILE.png is required"};
    return options;
}

// Counts the lines that are warnings: what the engine reports about the composition, and Qt's warnings.
// The audio feeder's lines (which file it plays) are the tool's, not the composition's.
class CountingLog final : public platform::LogSink {
public:
    void write(std::string_view line) override
    {
        if (!line.starts_with("audio: "))
            ++lines;
        sink_.write(line);
    }
    std::atomic<int> lines {0};

private:
    platform::qt::SystemLog sink_ {"render-composition", false};
};

CountingLog* countingLog = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string line = qFormatLogMessage(type, context, message).toStdString();
    // console.log and other debug output is shown, but only warnings count as warnings.
    if (type == QtDebugMsg || type == QtInfoMsg)
        std::fprintf(stderr, "%s\n", platform::qt::SystemLog::folded(line).c_str());
    else
        platform::log(line);
}

void runOnTheWallClock(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void collectItems(QQuickItem* item, std::vector<QQuickItem*>& items)
{
    items.push_back(item);
    for (auto* child : item->childItems())
        collectItems(child, items);
}

bool imagesLoading(QQuickItem* root)
{
    std::vector<QQuickItem*> items;
    collectItems(root, items);
    return std::any_of(items.begin(), items.end(), [](QQuickItem* item) {
        return item->inherits("QQuickImageBase") && item->property("status").toInt() == 2; // Image.Loading
    });
}

// Pictures load on Qt's loader thread when a composition asks for asynchronous loading: wait (within a
// bound) until no Image, AnimatedImage or BorderImage is still loading, so a snapshot shows what was set.
// False when they still load after the bound.
bool waitForImages(QQuickItem* root)
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (!imagesLoading(root))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    platform::log("render-composition: pictures still loading after 5 s; the snapshot may lack them");
    return false;
}

// A clock of fixed steps for the composition. QML's animations, its Animators (run on the GUI thread by the
// software renderer) and its Timers all run on Qt's animation clock, which this driver moves on by one step
// per frame instead of by the wall clock; the next step waits until the frame of the last one is drawn, so
// a busy machine draws the same frames, only later.
class SteppedClock final : public QAnimationDriver {
public:
    // Twenty frames a second: the scene's own motion is coarser (its background moves eight times a second,
    // its ribbon twenty), and each frame drawn costs as much as a step on a real screen.
    static constexpr int kStepMs = 50;

    SteppedClock()
    {
        install();
        // Qt leaves its animation clock for a real timer while only pauses run (a QML Timer is one): an
        // animation that never ends keeps every Timer on the steps.
        heartbeat_.setStartValue(0.0);
        heartbeat_.setEndValue(1.0);
        heartbeat_.setDuration(1000);
        heartbeat_.setLoopCount(-1);
        heartbeat_.start();
    }
    ~SteppedClock() override
    {
        heartbeat_.stop();
        uninstall();
    }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    // The composition whose root property steppedTime, if it has one, gets the clock's time.
    void follow(QQuickWindow* window, QQuickItem* composition)
    {
        window_ = window;
        composition_ = composition;
        hasSceneTime_ = composition && composition->metaObject()->indexOfProperty("steppedTime") >= 0;
        tellTheScene();
    }

    // A sound file plays in real time from now on: the clock runs no faster than the wall clock until the
    // file has played out, which `framesPlayed` (a count that grows while it plays) tells.
    void keepPaceWithTheSound(std::function<std::uint64_t()> framesPlayed)
    {
        framesPlayed_ = std::move(framesPlayed);
        lastFrames_ = framesPlayed_();
        paced_.start();
        quiet_.start();
        pacedFrom_ = taken_;
    }

    void run(int ms)
    {
        for (int done = 0; done < ms;) {
            const int step = std::min(kStepMs, ms - done);
            if (paced_.isValid())
                keepPace(step);
            // The clock stands still while pictures load, as fast as that goes: a fade that begins once its
            // picture is there begins at the same step on every machine.
            if (window_ && !picturesGaveUp_ && imagesLoading(window_->contentItem()))
                picturesGaveUp_ = !waitForImages(window_->contentItem());
            QCoreApplication::processEvents();
            taken_ += step;
            if (isRunning())
                sinceStart_ += step;
            tellTheScene();
            advanceAnimation();
            QCoreApplication::processEvents(); // the Timers' triggers are posted
            if (window_) {
                QEvent frame(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(window_, &frame);
            }
            done += step;
        }
    }

    qint64 elapsed() const override { return sinceStart_; }

protected:
    void start() override
    {
        sinceStart_ = 0;
        QAnimationDriver::start();
    }

private:
    // A file's frames come every few milliseconds while it plays; half a second without one is its end.
    static constexpr int kPlayedOutMs = 500;

    void keepPace(int step)
    {
        const std::uint64_t frames = framesPlayed_();
        if (frames != lastFrames_) {
            lastFrames_ = frames;
            quiet_.restart();
        } else if (quiet_.elapsed() > kPlayedOutMs) {
            paced_.invalidate();
            return;
        }
        const qint64 ahead = taken_ + step - pacedFrom_ - paced_.elapsed();
        if (ahead > 0)
            runOnTheWallClock(int(ahead));
    }

    void tellTheScene()
    {
        if (hasSceneTime_ && composition_)
            composition_->setProperty("steppedTime", double(startedAt_ + taken_));
    }

    const qint64 startedAt_ = QDateTime::currentMSecsSinceEpoch();
    qint64 taken_ = 0; // every step since the run began
    qint64 sinceStart_ = 0; // the steps since Qt last started this driver
    QVariantAnimation heartbeat_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> composition_;
    bool hasSceneTime_ = false;
    bool picturesGaveUp_ = false;
    QElapsedTimer paced_; // valid while a sound file plays
    qint64 pacedFrom_ = 0;
    std::function<std::uint64_t()> framesPlayed_;
    std::uint64_t lastFrames_ = 0;
    QElapsedTimer quiet_;
};

// Set by --stepped-clock; otherwise the composition runs on the wall clock.
std::unique_ptr<SteppedClock> steppedClock;

void runFor(int ms)
{
    if (steppedClock)
        steppedClock->run(ms);
    else
        runOnTheWallClock(ms);
}

bool snapshot(QQuickWindow& window, const std::string& file)
{
    waitForImages(window.contentItem());
    QCoreApplication::processEvents();
    const QImage picture = window.grabWindow();
    if (picture.isNull()) {
        std::fprintf(stderr, "render-composition: the window could not be drawn\n");
        return false;
    }
    QImageWriter writer(QString::fromStdString(file), "png");
    if (!writer.write(picture)) {
        std::fprintf(stderr, "render-composition: cannot write %s: %s\n", file.c_str(),
            writer.errorString().toStdString().c_str());
        return false;
    }
    return true;
}

// The sound file a run plays into the audio inputs; one at a time, a later --audio replaces it.
std::unique_ptr<platform::audio::AudioFeeder> audioFeeder;

bool applyStep(const Step& step, const std::shared_ptr<QuickCompositionView>& viewPointer, QQuickWindow& window)
{
    QuickCompositionView& view = *viewPointer;
    switch (step.kind) {
    case Step::Kind::set: {
        platform::InputValue value;
        const platform::InputKind kind = platform::findInput(step.key)->kind; // checked when parsed
        if (kind == platform::InputKind::number)
            value = std::int64_t(*wholeNumber(step.value));
        else if (kind == platform::InputKind::boolean)
            value = step.value == "true";
        else
            value = step.value;
        if (!view.setValueForInputKey(value, step.key)) {
            std::fprintf(
                stderr, "render-composition: the composition refused %s=%s\n", step.key.c_str(), step.value.c_str());
            return false;
        }
        return true;
    }
    case Step::Kind::clear:
        return view.setValueForInputKey(std::monostate {}, step.key);
    case Step::Kind::artwork: {
        QFile file(QString::fromStdString(step.value));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "render-composition: cannot read %s: %s\n", step.value.c_str(),
                file.errorString().toStdString().c_str());
            return false;
        }
        const QByteArray bytes = file.readAll();
        const auto image = platform::qt::QtImageDecoder().imageWithData(platform::Bytes(bytes.begin(), bytes.end()));
        if (!image) {
            std::fprintf(stderr, "render-composition: %s is no picture the display can show\n", step.value.c_str());
            return false;
        }
        return view.setValueForInputKey(image, "Artwork");
    }
    case Step::Kind::audio:
        audioFeeder.reset();
        audioFeeder = platform::audio::AudioFeeder::startFromFile(step.value);
        if (!audioFeeder) {
            std::fprintf(stderr, "render-composition: cannot play %s\n", step.value.c_str());
            return false;
        }
        audioFeeder->feed(viewPointer);
        if (steppedClock)
            steppedClock->keepPaceWithTheSound([] { return audioFeeder ? audioFeeder->framesAnalysed() : 0; });
        return true;
    case Step::Kind::wait:
        runFor(std::stoi(step.value));
        return true;
    case Step::Kind::snapshot:
        return snapshot(window, step.value);
    case Step::Kind::resize: {
        const auto [width, height] = pictureSize("--resize", step.value);
        window.resize(width, height);
        QCoreApplication::processEvents();
        return true;
    }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen and in software unless the caller asks for something else: the same pixels on every machine.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);

    Options options;
    try {
        options = parse(QCoreApplication::arguments());
        // The other renderers may advance animations on a thread of their own, off this clock.
        if (options.steppedClock && qgetenv("QT_QUICK_BACKEND") != "software")
            throw UsageError {"--stepped-clock needs the software renderer (QT_QUICK_BACKEND=software)"};
    } catch (const UsageError& error) {
        std::fprintf(stderr, "render-composition: %s\n", error.message.c_str());
        return 2;
    }

    QImage qrCode;
    if (options.qr) {
        qrCode = platform::qt::qrCodeImage(*options.qr);
        if (qrCode.isNull()) {
            std::fprintf(stderr, "render-composition: the --qr text does not fit in a QR code\n");
            return 2;
        }
    }

    auto log = std::make_shared<CountingLog>();
    countingLog = log.get();
    platform::installBackends({.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>(), .log = log});
    qInstallMessageHandler(messageHandler);

    int status = 0;
    if (options.steppedClock)
        steppedClock = std::make_unique<SteppedClock>();
    {
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(options.width, options.height);
        const auto view = QuickCompositionView::create({0, 0, double(options.width), double(options.height)});
        view->quickItem()->setParentItem(window.contentItem());
        view->quickItem()->setSize({double(options.width), double(options.height)});
        QObject::connect(window.contentItem(), &QQuickItem::widthChanged, view->quickItem(),
            [&] { view->quickItem()->setWidth(window.contentItem()->width()); });
        QObject::connect(window.contentItem(), &QQuickItem::heightChanged, view->quickItem(),
            [&] { view->quickItem()->setHeight(window.contentItem()->height()); });

        if (!qrCode.isNull()) {
            view->pinImage("QrCode", qrCode);
            if (options.qrLabel)
                view->pinText("QrLabel", *options.qrLabel);
        }
        if (!view->loadCompositionFromFile(options.composition)) {
            std::fprintf(stderr, "render-composition: %s failed to load\n", options.composition.c_str());
            status = 1;
        } else {
            if (steppedClock)
                steppedClock->follow(&window, view->compositionItem());
            view->startRendering();
            window.show();
            const QDeadlineTimer exposed(5000);
            while (!window.isExposed() && !exposed.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

            for (const auto& step : options.steps)
                if (!applyStep(step, view, window)) {
                    status = 1;
                    break;
                }
            if (status == 0) {
                if (options.timeMs > 0)
                    runFor(options.timeMs);
                if (!snapshot(window, options.out))
                    status = 1;
            }
            if (options.printCount)
                std::printf("Count=%d\n", platform::intValue(view->valueForOutputKey("Count")));
        }
        audioFeeder.reset();
        steppedClock.reset();
        if (status == 0 && options.failOnWarning && countingLog->lines > 0) {
            std::fprintf(
                stderr, "render-composition: the composition logged %d warning line(s)\n", countingLog->lines.load());
            status = 1;
        }
    }
    qInstallMessageHandler(nullptr);
    countingLog = nullptr;
    platform::installBackends({});
    return status;
}
