// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/audio/AudioFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::audio {

// Turns a stream of mono samples into display frames: the level with a slow automatic gain, a smoothed
// log-spaced spectrum (FFTW), beats and tempo (aubio). It emits a frame every 1/60 s of audio, and at once
// on a beat, but only while there is sound: after sound stops the values fall to zero, one last frame says
// so, and nothing more comes until sound returns. Not thread-safe: one thread feeds it.
class AudioAnalyser {
public:
    using Emit = std::function<void(const AudioFrame&)>;

    static constexpr int kFramesPerSecond = 60;

    explicit AudioAnalyser(unsigned sampleRate);
    ~AudioAnalyser();
    AudioAnalyser(const AudioAnalyser&) = delete;
    AudioAnalyser& operator=(const AudioAnalyser&) = delete;

    unsigned sampleRate() const { return sampleRate_; }

    // Feeds `count` mono samples (-1..1).
    void process(const float* samples, std::size_t count, const Emit& emit);

    // No samples are coming for now (the stream paused, the device suspended, the server went away): the
    // values drop to zero at once, with one last frame if the display was not at rest already.
    void interrupt(const Emit& emit);

    // True once the last frame at zero has been emitted and until sound returns.
    bool resting() const { return resting_; }

private:
    struct Aubio;

    void analyseHop(const float* hop, const Emit& emit);
    AudioFrame makeFrame();
    void updateSpectrum(float seconds, bool quiet);
    AudioFrame restingFrame() const;

    unsigned sampleRate_;
    std::size_t hopSize_;
    std::size_t fftSize_;
    std::size_t samplesPerFrame_;

    std::unique_ptr<Aubio> aubio_;
    std::vector<float> pendingHop_;
    std::vector<float> window_; // the last fftSize_ samples, oldest first
    std::vector<float> hann_;
    float* fftIn_ = nullptr;
    void* fftOut_ = nullptr;
    void* fftPlan_ = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> bandBins_; // [first, last] bin of each band

    double hopSumSquares_ = 0;
    std::size_t hopsSinceFrame_ = 0;
    std::size_t samplesSinceFrame_ = 0;
    std::size_t quietSamples_ = 0;
    std::size_t samplesSinceBeat_ = 0;
    double frameSumSquares_ = 0;
    std::size_t frameSamples_ = 0;

    float levelReference_; // recent loud RMS: the level's automatic gain
    float spectrumReferenceDb_; // recent loudest band: the spectrum's automatic gain
    float level_ = 0;
    std::array<float, AudioFrame::kBands> spectrum_ {};
    std::int64_t beat_ = 0;
    float tempo_ = 0;
    AudioFrame lastEmitted_;
    bool resting_ = true;
};

} // namespace platform::audio
