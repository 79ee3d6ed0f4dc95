// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/audio/AudioFrame.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

// The one thread besides the toolkit's own: it captures what the system plays (or reads a sound file at
// its own pace) and analyses it, handing every finished frame to `deliver`, on this thread. Destroying it
// stops and joins the thread; `deliver` is not called after that.
class AudioCaptureThread {
public:
    using Deliver = std::function<void(const AudioFrame&)>;

    // Listens to the monitor of the default output: PipeWire when it runs, else PulseAudio. With neither it
    // logs one line and keeps looking, more and more rarely; a server that goes away is waited for again.
    static std::unique_ptr<AudioCaptureThread> listenToSystemOutput(Deliver deliver);

    // Plays `path` (a WAV file) into the analysis in real time, as if it came from the speakers. Null, with
    // a log line, when the file cannot be read.
    static std::unique_ptr<AudioCaptureThread> playFile(const std::string& path, Deliver deliver);

    ~AudioCaptureThread();
    AudioCaptureThread(const AudioCaptureThread&) = delete;
    AudioCaptureThread& operator=(const AudioCaptureThread&) = delete;

    struct State;

private:
    explicit AudioCaptureThread(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::audio
