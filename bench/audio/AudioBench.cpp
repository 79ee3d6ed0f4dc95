// How long a click takes from the sink to the composition's Beat input and to the window's pixels, and what
// capture and analysis cost while music plays and while it is silent. Runs its own PipeWire (with
// WirePlumber, a null sink as the default) and its own Xvfb, like the tests.
//
//   audio_bench [--seconds N] [--music FILE.wav]

#include "SoundServers.h"

#include "platform/Backends.h"
#include "platform/CompositionView.h"
#include "platform/Log.h"
#include "platform/audio/AudioAnalyser.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/qt/QuickCompositionView.h"
#include "platform/qt/SystemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <aubio/aubio.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// One rate for the click stream, the decoding and the analyser, so frame counts convert directly:
// a click period of 0.5 s is 24,000 frames.
constexpr unsigned kRate = 48000;
constexpr double kClickPeriodSeconds = 0.5; // 120 BPM

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> values, double p)
{
    // No samples gives NaN, so a run in which every click was missed prints nan rather than a
    // latency of zero.
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // Nearest rank: the result is a value that was measured, never an interpolated one. With 120
    // values, p50 takes index 59, p99 takes ceil(118.8) - 1 = 118 and p100 the last, 119. p has to
    // be above 0, or the rank minus one turns negative before the conversion to an unsigned type.
    const auto index = std::min(values.size() - 1, std::size_t(std::ceil(p / 100 * double(values.size())) - 1));
    return values[index];
}

// Plays a 120 BPM click train into the default sink through its own PipeWire stream and notes when each
// click is handed to the server: a click enters the sink no earlier than that, so the latencies measured
// from it are, if anything, a little long.
class ClickPlayer {
public:
    ClickPlayer()
    {
        loop_ = pw_thread_loop_new("bench-player", nullptr);
        // The lock is taken before the thread starts and held until the stream is connected, so
        // the loop dispatches nothing for a half-built stream.
        pw_thread_loop_lock(loop_);
        pw_thread_loop_start(loop_);
        // The latency property asks for cycles of 256 frames, about 5.3 ms, to keep the player's
        // own buffering small beside what is measured. The stream takes over the properties
        // object, so it is not freed here.
        auto* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
            PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_LATENCY, "256/48000", nullptr);
        // Static because the stream keeps a pointer to this table instead of a copy; it has to
        // outlive the stream.
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = [](void* data) { static_cast<ClickPlayer*>(data)->fill(); };
            return e;
        }();
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "bench clicks", properties, &events, this);
        uint8_t buffer[1024];
        // The format description is built inside the stack buffer and params points into it, so
        // both must stay alive until the connect call returns.
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = kRate;
        info.channels = 1;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // With the RT_PROCESS flag, fill() runs on PipeWire's data thread and not on the loop's
        // thread, so the loop lock does not guard what fill() shares with the main thread; the
        // atomic and the mutex do.
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(
                PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
            params, 1);
        pw_thread_loop_unlock(loop_);
    }
    ~ClickPlayer()
    {
        // The stream is destroyed under the lock, but the lock must be released before the stop:
        // stopping joins the loop's thread, which needs the lock itself to finish.
        pw_thread_loop_lock(loop_);
        pw_stream_destroy(stream_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_thread_loop_destroy(loop_);
    }
    // Turning this off keeps the stream running with silence. The frame count goes on, so the
    // click grid would hold if it were turned on again; a click under way is cut short.
    void setPlaying(bool playing) { playing_ = playing; }
    std::vector<Clock::time_point> clicks()
    {
        std::lock_guard lock(mutex_);
        return clicks_;
    }

private:
    void fill()
    {
        // Without a free buffer the cycle is skipped and played_ stays put, so the click train is
        // delayed and no click is lost from it.
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        auto* out = static_cast<float*>(d.data);
        // maxsize is in bytes, requested in frames, where 0 means no suggestion. Filling only what
        // was requested avoids queueing sound far ahead, which would put the noted click times
        // well before the sound reaches the sink.
        uint32_t frames = d.maxsize / sizeof(float);
        if (b->requested)
            frames = std::min<uint32_t>(frames, uint32_t(b->requested));
        const auto period = std::uint64_t(kClickPeriodSeconds * kRate);
        // A click is 1,440 frames of a 2 kHz tone that decays with a constant of 192 frames. At
        // its end the envelope is exp(-7.5), below a thousandth, so cutting it there adds no
        // second onset.
        const auto length = std::uint64_t(0.03 * kRate);
        for (uint32_t i = 0; i < frames; ++i) {
            // Counted across buffers, so a click may begin anywhere in one: with played_ at
            // 23,900, frame 100 gives position 0.
            const std::uint64_t position = (played_ + i) % period;
            if (position == 0 && playing_) {
                std::lock_guard lock(mutex_);
                // The click's offset within the buffer is added to the present time: a click at
                // frame 100 is noted 2,083 microseconds from now. The product is taken in 64 bits
                // before the division.
                clicks_.push_back(Clock::now() + std::chrono::microseconds(std::uint64_t(i) * 1'000'000 / kRate));
            }
            out[i] = playing_ && position < length ? 0.8f
                    * float(std::exp(-double(position) / (0.004 * kRate))
                        * std::sin(2 * M_PI * 2000 * double(position) / kRate))
                                                   : 0.0f;
        }
        played_ += frames;
        // The chunk tells the server which bytes are valid. With one channel the stride is a
        // single float.
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(float);
        d.chunk->size = frames * sizeof(float);
        pw_stream_queue_buffer(stream_, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::uint64_t played_ = 0;
    std::atomic<bool> playing_ {true};
    std::mutex mutex_;
    std::vector<Clock::time_point> clicks_;
};

// Watches one pixel of the window through its own X connection, as anything on the screen would see it.
class PixelWatcher {
public:
    explicit PixelWatcher(unsigned long window)
        : thread_([this, window] { watch(window); })
    {
    }
    ~PixelWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<Clock::time_point> changes()
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    void watch(unsigned long window)
    {
        // Opened, used and closed on this thread alone, so Xlib calls here share no connection
        // with Qt's.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        // A value no pixel of the 24-bit screen has, standing for nothing read yet: the first read
        // sets the baseline and is not counted as a change.
        unsigned long last = ~0ul;
        while (!stop_) {
            // The probe fills the whole window with one colour, so any pixel inside serves. The
            // window must already be mapped: reading an unmapped one is an X error, which by
            // default ends the process.
            XImage* image = XGetImage(display, window, 20, 20, 1, 1, AllPlanes, ZPixmap);
            if (image) {
                const unsigned long pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                if (last != ~0ul && pixel != last) {
                    std::lock_guard lock(mutex_);
                    changes_.push_back(Clock::now());
                }
                last = pixel;
            }
            // The polling interval bounds the precision: a change is noted up to about half a
            // millisecond, plus one round trip to the server, after it happened.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        XCloseDisplay(display);
    }

    std::atomic<bool> stop_ {false};
    std::mutex mutex_;
    std::vector<Clock::time_point> changes_;
    // Declared last so that the flag, the mutex and the list are constructed before the thread
    // starts using them.
    std::thread thread_;
};

// Notes the time of each change in order of arrival, which is the sorted order latencies() needs.
// The list has no lock, so notifications have to come on the thread that reads it.
class BeatObserver final : public platform::KeyValueObserver {
public:
    void observeValueForKeyPath(const std::string&, const void*, const platform::KeyValueChange&, void*) override
    {
        times.push_back(Clock::now());
    }
    std::vector<Clock::time_point> times;
};

// CPU seconds of this process's threads whose name starts with one of `prefixes` (all when empty).
double threadCpuSeconds(const std::vector<std::string>& prefixes)
{
    double total = 0;
    // Each thread of the process has a directory here. The sums cover live threads only, so the
    // difference of two calls is meaningful while the same threads exist at both.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        // Linux keeps at most 15 characters of a thread's name, so a longer prefix would match
        // nothing; "ravezavo-audio" has 14.
        std::getline(std::ifstream(base + "/comm"), name);
        const bool counted = prefixes.empty()
            || std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& p) { return name.rfind(p, 0) == 0; });
        if (!counted)
            continue;
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        // The name, in parentheses, may itself hold spaces or parentheses, so the fields are
        // counted from the last closing one. The first after it is field 3; 14 and 15 are user and
        // system time.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoll(field);
            if (i == 15)
                stime = std::stoll(field);
        }
        // The times are in clock ticks: at 100 a second, 150 user and 50 system ticks are 2 s, and
        // shorter spans than 10 ms do not show.
        total += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(tasks);
    return total;
}

// Waits while the event loop runs. A plain sleep would stop the window's drawing and anything else
// delivered through this thread.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Latencies from each click to the first event after it (within 250 ms); the rest count as missed.
std::vector<double> latencies(
    const std::vector<Clock::time_point>& clicks, const std::vector<Clock::time_point>& events, int* missed)
{
    std::vector<double> result;
    *missed = 0;
    for (const auto click : clicks) {
        // Needs events in ascending order. For a click at 1,000 ms, an event at 1,040 gives 40 ms,
        // while one at 1,300 makes it a miss. The limit is half the click period, so one event is
        // not credited to two clicks.
        const auto next = std::lower_bound(events.begin(), events.end(), click);
        if (next == events.end() || msBetween(click, *next) > 250) {
            ++*missed;
            continue;
        }
        result.push_back(msBetween(click, *next));
    }
    return result;
}

int startXvfb(QProcess& xvfb)
{
    int fds[2];
    // A plain pipe, without close-on-exec, so that Xvfb inherits the writing end under the same
    // number.
    if (pipe(fds) != 0)
        return -1;
    xvfb.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // With -displayfd the server picks a free display itself and writes its number once it is
    // ready, so nothing has to guess a number or poll.
    xvfb.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Our copy of the writing end must go before the read: otherwise, if Xvfb exits without a
    // word, the read would never see the end of the pipe and would block.
    close(fds[1]);
    char text[16] = {};
    const auto got = read(fds[0], text, sizeof(text) - 1);
    close(fds[0]);
    return got > 0 ? std::atoi(text) : -1;
}

// The analysis by itself, without the capture and the machine's scheduling: the whole piece, decoded at the
// capture's rate beforehand, fed in the capture's buffer size on this thread as fast as it goes. Returns
// cores (CPU seconds per second of sound), negative when the file cannot be read.
double analysisAloneCores(const std::string& path)
{
    constexpr unsigned kBuffer = 1024;
    aubio_source_t* source = new_aubio_source(path.c_str(), kRate, kBuffer);
    if (!source)
        return -1;
    fvec_t* buffer = new_fvec(kBuffer);
    std::vector<float> sound;
    uint_t read = 0;
    // A full read means there may be more. When the length is an exact multiple of the buffer, the
    // last read brings 0 frames and adds nothing.
    do {
        aubio_source_do(source, buffer, &read);
        sound.insert(sound.end(), buffer->data, buffer->data + read);
    } while (read == kBuffer);
    del_fvec(buffer);
    del_aubio_source(source);
    if (sound.empty())
        return -1;

    platform::audio::AudioAnalyser analyser(kRate);
    std::size_t frames = 0;
    const auto count = [&](const platform::audio::AudioFrame&) { ++frames; };
    timespec t0 {};
    timespec t1 {};
    // The clock counts this thread's CPU time only, and it starts after the decoding, so neither
    // file reading nor other threads enter the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    // The last piece may be short: 2,500 frames go in as 1,024, 1,024 and 452.
    for (std::size_t i = 0; i < sound.size(); i += kBuffer)
        analyser.process(sound.data() + i, std::min<std::size_t>(kBuffer, sound.size() - i), count);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    const double cpu = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    // For example, 1.2 CPU seconds for a piece of 240 s is 0.005 of a core.
    return frames > 0 ? cpu / (double(sound.size()) / kRate) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    std::string music;
    // Options come in pairs; a last one without its value is ignored, as are unknown ones.
    for (int i = 1; i + 1 < argc; i += 2) {
        // At least 10 s, about 20 clicks; text that is not a number reads as 0 and becomes 10 as
        // well.
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(10, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--music")
            music = argv[i + 1];
    }

    // QGuiApplication needs the display when it is constructed, and only one application object
    // may exist at a time. So a temporary core application serves the process start and is deleted
    // before the real one is made.
    QCoreApplication* early = new QCoreApplication(argc, argv);
    QProcess xvfb;
    const int display = startXvfb(xvfb);
    delete early;
    if (display < 0) {
        std::fprintf(stderr, "audio_bench: Xvfb did not start\n");
        return 1;
    }
    // Set before QGuiApplication reads them. The pixel watcher finds the same display through
    // DISPLAY.
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    platform::installBackends({.log = std::make_shared<platform::qt::SystemLog>("audio_bench", false)});

    // The block makes the window, the view and the sound servers go away before the backends are
    // removed and Xvfb is terminated.
    int status = 0;
    {
        testsupport::SoundServers servers;
        if (!servers.startPipeWire() || !servers.addNullSink(QStringLiteral("speakers"))
            || !servers.setDefaultSink(QStringLiteral("speakers"))) {
            std::fprintf(stderr, "audio_bench: %s\n", servers.error().toStdString().c_str());
            return 1;
        }
        pw_init(nullptr, nullptr);

        QTemporaryFile probe(QDir::tempPath() + QStringLiteral("/audio-bench-XXXXXX.qtz"));
        probe.open();
        // An odd beat is white and an even one black, so every step of Beat flips the watched
        // pixel. Count repeats Beat as an output, where the observer can see it change.
        probe.write(
            "import QtQuick\n"
            "Rectangle {\n"
            "    color: inputs.Beat !== undefined && inputs.Beat % 2 ? \"white\" : \"black\"\n"
            "    Binding { target: outputs; property: \"Count\"; value: inputs.Beat === undefined ? 0 : inputs.Beat }\n"
            "}\n");
        probe.close();

        QQuickWindow window;
        window.resize(320, 240);
        const auto view = platform::qt::QuickCompositionView::create({0, 0, 320, 240});
        view->quickItem()->setParentItem(window.contentItem());
        view->quickItem()->setSize({320, 240});
        if (!view->loadCompositionFromFile(probe.fileName().toStdString()))
            return 1;
        view->startRendering();
        const auto observer = std::make_shared<BeatObserver>();
        view->addObserverForKeyPath(observer, "patch.Count.value", platform::kKeyValueObservingOptionNew, nullptr);
        window.show();
        runFor(500);

        auto feeder = platform::audio::AudioFeeder::start(true);
        feeder->feed(view);
        // The audio thread and the threads PipeWire starts from it, which inherit its name.
        const std::vector<std::string> audioThreads {"ravezavo-audio"};
        {
            PixelWatcher pixels(window.winId());
            ClickPlayer player;
            // The first seconds let the tempo tracker lock on, as it would a few bars into a song.
            runFor(10000);
            // Clicks of the warm-up are filtered out by this moment; their events may stay in the
            // lists, as the search for each click starts at its own time.
            const auto start = Clock::now();
            const double cpu0 = threadCpuSeconds(audioThreads);
            runFor(seconds * 1000);
            const double cpu1 = threadCpuSeconds(audioThreads);
            const double elapsed = msBetween(start, Clock::now()) / 1000;
            // The 300 ms that follow exceed the 250 ms in which an event still counts, so late
            // answers to the last clicks are recorded.
            player.setPlaying(false);
            runFor(300);

            std::vector<Clock::time_point> clicks;
            for (const auto t : player.clicks())
                if (t >= start)
                    clicks.push_back(t);
            clicks.pop_back(); // the last may have had no time to show
            int missedBeats = 0;
            int missedPixels = 0;
            const auto toInput = latencies(clicks, observer->times, &missedBeats);
            const auto toPixel = latencies(clicks, pixels.changes(), &missedPixels);
            std::printf("clicks: %zu over %.0f s\n", clicks.size(), elapsed);
            std::printf("audio to input (Beat): p50 %.1f ms, p99 %.1f ms, max %.1f ms; %d of %zu clicks gave no beat\n",
                percentile(toInput, 50), percentile(toInput, 99), percentile(toInput, 100), missedBeats, clicks.size());
            std::printf("audio to pixel: median %.1f ms, p99 %.1f ms; %d clicks without a pixel change\n",
                percentile(toPixel, 50), percentile(toPixel, 99), missedPixels);
            // CPU time over measured wall time, not the nominal length: 0.6 s over 60 s prints as
            // 0.0100.
            std::printf("capture + analysis, click train: %.4f of a core (frames analysed %llu, shown %llu)\n",
                (cpu1 - cpu0) / elapsed, static_cast<unsigned long long>(feeder->framesAnalysed()),
                static_cast<unsigned long long>(feeder->framesShown()));
        }

        if (!music.empty()) {
            auto playing = servers.startPlaying(QString::fromStdString(music));
            runFor(2000);
            const double c0 = threadCpuSeconds(audioThreads);
            // An empty list of prefixes counts every thread, the audio ones included.
            const double all0 = threadCpuSeconds({});
            const auto t0 = Clock::now();
            runFor(20000);
            const double elapsed = msBetween(t0, Clock::now()) / 1000;
            std::printf("capture + analysis, music: %.4f of a core; this whole process (feeder, probe window): %.4f\n",
                (threadCpuSeconds(audioThreads) - c0) / elapsed, (threadCpuSeconds({}) - all0) / elapsed);
            // The player is ended before the analysis alone is timed, and its sound does not run
            // on into the silent part.
            playing->kill();
            playing->waitForFinished();
            std::printf("analysis alone (the piece decoded beforehand, fed at once on one thread): %.4f of a core\n",
                analysisAloneCores(music));
        }

        // Silence: the sink idles, the passive stream gets nothing, the thread sleeps.
        runFor(3000);
        // The counter runs from the feeder's start, so the silent part reports the difference from
        // here, after 3 s for the sound to die away.
        const auto shownBefore = feeder->framesShown();
        const double c0 = threadCpuSeconds(audioThreads);
        const double all0 = threadCpuSeconds({});
        const auto t0 = Clock::now();
        runFor(20000);
        const double elapsed = msBetween(t0, Clock::now()) / 1000;
        std::printf("silent: capture + analysis %.4f of a core, whole process %.4f; frames shown in silence: %llu\n",
            (threadCpuSeconds(audioThreads) - c0) / elapsed, (threadCpuSeconds({}) - all0) / elapsed,
            static_cast<unsigned long long>(feeder->framesShown() - shownBefore));
        feeder.reset();
    }
    platform::installBackends({});
    xvfb.terminate();
    xvfb.waitForFinished();
    return status;
}
