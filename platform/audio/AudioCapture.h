// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace platform::audio {

// What a capture hands its samples to, on the audio thread or a thread the sound server's library starts
// from it: samples() may come from another thread than the other calls, never at the same time as itself.
class CaptureClient {
public:
    virtual ~CaptureClient() = default;
    // The stream is connected and its format known (again after every change of format).
    virtual void started(const std::string& what, unsigned sampleRate) = 0;
    // `frames` frames of `channels` interleaved float samples.
    virtual void samples(const float* interleaved, std::size_t frames, unsigned channels) = 0;
    // How long the capture may wait for samples before it calls idle(); negative: as long as it likes.
    virtual int idleTimeoutMs() const = 0;
    virtual void idle() = 0;
};

// Ends a capture loop from another thread: the loop in charge registers how to wake itself.
class StopSignal {
public:
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    void stop()
    {
        stopped_.store(true, std::memory_order_release);
        std::lock_guard lock(mutex_);
        if (wake_)
            wake_();
    }
    // `wake` must be safe to call from any thread; it is called under the signal's lock, so clearing it
    // (an empty function) waits for a call in progress.
    void setWake(std::function<void()> wake)
    {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

private:
    std::atomic<bool> stopped_ {false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

// How a capture loop ended.
enum class CaptureEnd {
    noServer, // no server to connect to
    lost, // the server went away (or failed) after the stream was connected
    stopped, // the stop signal
};

struct CaptureResult {
    CaptureEnd end;
    std::string detail; // why, for the log
};

// Each runs on the calling thread until the server goes away or `stop` is signalled.
CaptureResult capturePipeWire(CaptureClient& client, StopSignal& stop);
CaptureResult capturePulse(CaptureClient& client, StopSignal& stop);

} // namespace platform::audio
