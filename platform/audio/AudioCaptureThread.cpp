// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/audio/AudioCaptureThread.h"

#include "platform/Log.h"
#include "platform/audio/AudioAnalyser.h"
#include "platform/audio/AudioCapture.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace platform::audio {

namespace {

// After the last samples, how long to wait before telling the display that the sound has stopped (a
// stream that is paused or a sink that is suspended sends nothing at all, not silence).
constexpr int kIdleTimeoutMs = 150;
// With no server, look again after this long, doubling up to the longest wait.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 8000;
// Sound files are untrusted: a WAV file of more channels than this is refused.
constexpr unsigned kMostFileChannels = 64;

// Named, so that top -H and the benchmark can tell its cost apart.
void nameThisThread()
{
    pthread_setname_np(pthread_self(), "ravezavo-audio");
}

// Waits `ms` or until stopped, whichever comes first.
void waitUnlessStopped(StopSignal& stop, int ms)
{
    std::mutex mutex;
    std::condition_variable wakeUp;
    // stop() sets its flag before calling this, and locking the mutex here means the waiter has
    // either not yet tested the flag or is already asleep, so the notification cannot slip in
    // between. After an earlier stop() the predicate ends the wait at once.
    stop.setWake([&] {
        std::lock_guard lock(mutex);
        wakeUp.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        wakeUp.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.stopped(); });
    }
    // The callback refers to the two locals above, so it must be cleared before they go out of
    // scope; setWake() blocks while a call is still running.
    stop.setWake({});
}

// Mixes whatever comes in to mono and feeds the analyser, made anew for each sample rate.
class AnalysingClient final : public CaptureClient {
public:
    explicit AnalysingClient(AudioCaptureThread::Deliver deliver)
        : deliver_(std::move(deliver))
    {
    }

    void started(const std::string& what, unsigned sampleRate) override
    {
        std::lock_guard lock(mutex_);
        // A repeated start at the same rate keeps the analyser with its gain and beat state. At a
        // new rate the old analyser first brings the display to zero, because its successor starts
        // at rest and would not send that frame itself.
        if (!analyser_ || analyser_->sampleRate() != sampleRate) {
            if (analyser_)
                analyser_->interrupt(deliver_);
            analyser_ = std::make_unique<AudioAnalyser>(sampleRate);
        }
        if (announced_ != what) {
            platform::logs::audio.notice("audio: listening to the default output through " + what + " ("
                + std::to_string(sampleRate) + " Hz); nothing is recorded or sent anywhere");
            announced_ = what;
        }
    }

    void samples(const float* interleaved, std::size_t frames, unsigned channels) override
    {
        std::lock_guard lock(mutex_);
        if (!analyser_ || channels == 0)
            return;
        mono_.resize(frames);
        // The mean, not the sum, keeps the mix within the -1..1 that process() expects: stereo 0.9
        // and 0.7 give 0.8, where a sum would be 1.6.
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (unsigned c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            mono_[i] = sum / float(channels);
        }
        analyser_->process(mono_.data(), frames, deliver_);
        lastSamples_ = std::chrono::steady_clock::now();
    }

    int idleTimeoutMs() const override
    {
        std::lock_guard lock(mutex_);
        // At rest there is no fall to zero left to send, so the loop may sleep without a timeout;
        // otherwise 150 ms without an event wakes it.
        return analyser_ && !analyser_->resting() ? kIdleTimeoutMs : -1;
    }
    // Loops wake for other reasons too; only a real pause in the samples counts.
    void idle() override
    {
        std::lock_guard lock(mutex_);
        // When samples arrive on another thread, the loop can time out although the last buffer is
        // only, say, 20 ms old; that is under 150 ms, so the values stay.
        if (analyser_ && std::chrono::steady_clock::now() - lastSamples_ >= std::chrono::milliseconds(kIdleTimeoutMs))
            analyser_->interrupt(deliver_);
    }

    void interrupt()
    {
        std::lock_guard lock(mutex_);
        if (analyser_)
            analyser_->interrupt(deliver_);
    }

    // The next connection announces itself again.
    void forgetSource()
    {
        std::lock_guard lock(mutex_);
        announced_.clear();
    }

private:
    // Held during deliver_ too, so deliver_ must not call back into this client: the mutex is not
    // recursive.
    mutable std::mutex mutex_;
    AudioCaptureThread::Deliver deliver_;
    std::unique_ptr<AudioAnalyser> analyser_;
    std::vector<float> mono_;
    std::string announced_;
    std::chrono::steady_clock::time_point lastSamples_;
};

// PulseAudio is tried only when PipeWire has no server; a PipeWire connection that was lost goes
// through the wait and is tried again first.
void listen(AnalysingClient& client, StopSignal& stop)
{
    int retryMs = kFirstRetryMs;
    bool toldAbsent = false;
    while (!stop.stopped()) {
        const CaptureResult pipeWire = capturePipeWire(client, stop);
        if (pipeWire.end == CaptureEnd::stopped)
            break;
        CaptureResult result = pipeWire;
        std::string server = "PipeWire";
        if (pipeWire.end == CaptureEnd::noServer) {
            result = capturePulse(client, stop);
            server = "PulseAudio";
            if (result.end == CaptureEnd::stopped)
                break;
        }
        // No capture loop is left to call idle() during the wait, so the display is brought to
        // rest here; otherwise it would hold the last values.
        client.interrupt();
        if (result.end == CaptureEnd::lost) {
            platform::logs::audio.warning(
                "audio: lost " + server + " (" + result.detail + "); listening again when it is back");
            // Without this, a reconnection to the same server would match announced_ and go
            // unlogged.
            client.forgetSource();
            toldAbsent = false;
            retryMs = kFirstRetryMs;
        } else if (!toldAbsent) {
            platform::logs::audio.warning("audio: no sound server to listen to (PipeWire: " + pipeWire.detail
                + "; PulseAudio: " + result.detail + "); the audio inputs stay absent until one appears");
            toldAbsent = true;
        }
        waitUnlessStopped(stop, retryMs);
        // The wait above used the old value, so the pauses run 1, 2, 4, 8, 8 s. A lost connection
        // resets the wait to 1 s, and that round does not double it.
        if (result.end == CaptureEnd::noServer)
            retryMs = std::min(retryMs * 2, kLongestRetryMs);
    }
}

// aubio reports trouble with a file through its own log; those lines go to ours, one line each.
void routeAubioLog(int /*level*/, const char_t* message, void* /*data*/)
{
    std::string line = message ? message : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    platform::logs::audio.warning("audio: " + line);
}

struct SoundFile {
    aubio_source_t* source = nullptr;
    unsigned sampleRate = 0;
    ~SoundFile()
    {
        if (source)
            del_aubio_source(source);
    }
};

// Makes the same client calls a live capture would, until the file ends or stop is signalled. The
// file is played once; the thread then ends.
void play(SoundFile& file, AnalysingClient& client, StopSignal& stop, const std::string& path)
{
    constexpr unsigned kHop = 256;
    fvec_t* hop = new_fvec(kHop);
    client.started("the file " + path, file.sampleRate);
    std::mutex mutex;
    std::condition_variable wakeUp;
    stop.setWake([&] {
        std::lock_guard lock(mutex);
        wakeUp.notify_all();
    });
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t played = 0;
    while (!stop.stopped()) {
        uint_t read = 0;
        aubio_source_do(file.source, hop, &read);
        if (read == 0)
            break;
        // As the speakers would: each hop goes in when its time has come.
        played += read;
        // Computed from the start and the total played, so rounding and late wake-ups do not add
        // up. At 48000 Hz the first hop is due at 256 * 1000000 / 48000 = 5333 us, the second at
        // 10666 us.
        const auto due = start + std::chrono::microseconds(played * 1'000'000 / file.sampleRate);
        {
            std::unique_lock lock(mutex);
            wakeUp.wait_until(lock, due, [&] { return stop.stopped(); });
        }
        client.samples(hop->data, read, 1);
        if (read < kHop)
            break;
    }
    stop.setWake({});
    client.interrupt();
    del_fvec(hop);
}

} // namespace

// The thread works on this through a plain pointer, so it must stay at one address and outlive the
// thread; ~AudioCaptureThread() joins before state_ is released.
struct AudioCaptureThread::State {
    StopSignal stop;
    AnalysingClient client;
    std::unique_ptr<SoundFile> file;
    std::thread thread;

    explicit State(Deliver deliver)
        : client(std::move(deliver))
    {
    }
};

AudioCaptureThread::AudioCaptureThread(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

AudioCaptureThread::~AudioCaptureThread()
{
    // Signal before join, or join() would wait on a listening loop that nobody ends. It also waits
    // for a deliver call in progress, so deliver must not wait for the destroying thread.
    state_->stop.stop();
    if (state_->thread.joinable())
        state_->thread.join();
}

std::unique_ptr<AudioCaptureThread> AudioCaptureThread::listenToSystemOutput(Deliver deliver)
{
    auto state = std::make_unique<State>(std::move(deliver));
    State* s = state.get();
    s->thread = std::thread([s] {
        nameThisThread();
        listen(s->client, s->stop);
    });
    return std::unique_ptr<AudioCaptureThread>(new AudioCaptureThread(std::move(state)));
}

std::unique_ptr<AudioCaptureThread> AudioCaptureThread::playFile(const std::string& path, Deliver deliver)
{
    static const bool routed = [] {
        aubio_log_set_level_function(AUBIO_LOG_ERR, routeAubioLog, nullptr);
        aubio_log_set_level_function(AUBIO_LOG_WRN, routeAubioLog, nullptr);
        return true;
    }();
    (void)routed;

    auto file = std::make_unique<SoundFile>();
    // Rate 0 keeps the file's own rate, and the hop size must match kHop in play(), which reads
    // into a buffer of that length.
    file->source = new_aubio_source(path.c_str(), 0, 256);
    if (!file->source) {
        platform::logs::audio.error("audio: cannot read the sound file " + path);
        return nullptr;
    }
    file->sampleRate = aubio_source_get_samplerate(file->source);
    const unsigned channels = aubio_source_get_channels(file->source);
    // The lower bound also keeps play() from dividing by a zero rate.
    if (file->sampleRate < 8000 || file->sampleRate > 384000 || channels == 0 || channels > kMostFileChannels) {
        platform::logs::audio.error("audio: the sound file " + path + " has a format the display does not take ("
            + std::to_string(file->sampleRate) + " Hz, " + std::to_string(channels) + " channels)");
        return nullptr;
    }
    auto state = std::make_unique<State>(std::move(deliver));
    state->file = std::move(file);
    State* s = state.get();
    s->thread = std::thread([s, path] {
        nameThisThread();
        play(*s->file, s->client, s->stop, path);
    });
    return std::unique_ptr<AudioCaptureThread>(new AudioCaptureThread(std::move(state)));
}

} // namespace platform::audio
