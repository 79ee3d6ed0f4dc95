// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/audio/AudioAnalyser.h"

#include <aubio/aubio.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace platform::audio {

namespace {

// Below this RMS (-60 dBFS) a hop counts as quiet: the hiss of a paused player or a digital zero.
constexpr float kQuietRms = 0.001f;
// How long quiet must last before the display is told to rest: longer than the gaps within music.
constexpr double kQuietSecondsBeforeRest = 1.0;
// The level spans this many dB below the recent loud level; the spectrum this many below its loudest band.
constexpr float kLevelRangeDb = 30;
constexpr float kSpectrumRangeDb = 42;
// The automatic gains never go below these (dBFS), so that near-silence is not blown up into a full scene.
constexpr float kLevelFloorDb = -45;
constexpr float kSpectrumFloorDb = -55;
// The gains rise quickly with a loud passage and sink by this many dB a second after it, so a quiet track
// fills the scene again within a few seconds.
constexpr float kGainFallDbPerSecond = 1.2f;
// Smoothing: a rise shows at once (most of it in one frame), a fall takes a few hundred milliseconds.
constexpr float kAttack = 0.65f;
constexpr float kLevelFallPerSecond = 2.5f;
constexpr float kSpectrumFallPerSecond = 3.0f;
// aubio's tempo below this confidence is a guess, not yet a tempo.
constexpr float kTempoConfidence = 0.05f;

// FFTW's planner, and aubio's objects that plan through it, must not run on two threads at once.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

float decibels(double power)
{
    return float(10 * std::log10(power + 1e-20));
}

} // namespace

// aubio's onset detector finds beats within a hop or two of the sound; its tempo tracker, a few seconds
// behind, gives the tempo, which in turn keeps off-beat onsets (a hi-hat between two kicks) from counting.
struct AudioAnalyser::Aubio {
    aubio_onset_t* onset = nullptr;
    aubio_tempo_t* tempo = nullptr;
    fvec_t* onsetHop = nullptr;
    fvec_t* onsetOut = nullptr;
    fvec_t* tempoHop = nullptr;
    fvec_t* tempoOut = nullptr;
    std::size_t tempoFill = 0;

    Aubio(std::size_t hopSize, unsigned sampleRate)
    {
        std::lock_guard lock(plannerMutex());
        onset = new_aubio_onset("default", uint_t(hopSize * 4), uint_t(hopSize), uint_t(sampleRate));
        tempo = new_aubio_tempo("default", uint_t(hopSize * 8), uint_t(hopSize * 2), uint_t(sampleRate));
        onsetHop = new_fvec(uint_t(hopSize));
        onsetOut = new_fvec(1);
        tempoHop = new_fvec(uint_t(hopSize * 2));
        tempoOut = new_fvec(2);
        if (onset) {
            aubio_onset_set_silence(onset, -60);
            aubio_onset_set_minioi_ms(onset, 100);
        }
    }
    ~Aubio()
    {
        std::lock_guard lock(plannerMutex());
        if (onset)
            del_aubio_onset(onset);
        if (tempo)
            del_aubio_tempo(tempo);
        del_fvec(onsetHop);
        del_fvec(onsetOut);
        del_fvec(tempoHop);
        del_fvec(tempoOut);
    }

    // Whether `hop` holds an onset; the tempo tracker is fed along the way.
    bool analyse(const float* hop, std::size_t hopSize)
    {
        if (tempo) {
            std::copy(hop, hop + hopSize, tempoHop->data + tempoFill);
            tempoFill += hopSize;
            if (tempoFill == tempoHop->length) {
                aubio_tempo_do(tempo, tempoHop, tempoOut);
                tempoFill = 0;
            }
        }
        if (!onset)
            return false;
        std::copy(hop, hop + hopSize, onsetHop->data);
        aubio_onset_do(onset, onsetHop, onsetOut);
        return onsetOut->data[0] != 0;
    }

    float bpm() const
    {
        if (!tempo || aubio_tempo_get_confidence(tempo) < kTempoConfidence)
            return 0;
        const float value = aubio_tempo_get_bpm(tempo);
        return value >= 30 && value <= 300 ? value : 0;
    }
};

AudioAnalyser::AudioAnalyser(unsigned sampleRate)
    : sampleRate_(std::clamp(sampleRate, 8000u, 384000u))
    , hopSize_(sampleRate_ > 64000   ? 512
              : sampleRate_ >= 32000 ? 256
                                     : 128)
    , fftSize_(sampleRate_ >= 32000 ? (sampleRate_ > 96000 ? 8192 : 4096) : 2048)
    , samplesPerFrame_(sampleRate_ / kFramesPerSecond)
    , aubio_(std::make_unique<Aubio>(hopSize_, sampleRate_))
    , window_(fftSize_, 0.0f)
    , hann_(fftSize_)
    , levelReference_(kLevelFloorDb)
    , spectrumReferenceDb_(kSpectrumFloorDb)
{
    pendingHop_.reserve(hopSize_);
    double windowSum = 0;
    for (std::size_t i = 0; i < fftSize_; ++i) {
        hann_[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(fftSize_ - 1)));
        windowSum += hann_[i];
    }
    // Scaled so that a full-scale sine gives amplitude 1 in its bin.
    for (auto& w : hann_)
        w = float(w * 2 / windowSum);

    {
        std::lock_guard lock(plannerMutex());
        fftIn_ = fftwf_alloc_real(fftSize_);
        auto* out = fftwf_alloc_complex(fftSize_ / 2 + 1);
        fftOut_ = out;
        fftPlan_ = fftwf_plan_dft_r2c_1d(int(fftSize_), fftIn_, out, FFTW_ESTIMATE);
    }

    const double binHz = double(sampleRate_) / double(fftSize_);
    const std::size_t lastBin = fftSize_ / 2;
    for (int band = 0; band < AudioFrame::kBands; ++band) {
        const double low = kLowestHz * std::pow(kHighestHz / kLowestHz, double(band) / AudioFrame::kBands);
        const double high = kLowestHz * std::pow(kHighestHz / kLowestHz, double(band + 1) / AudioFrame::kBands);
        auto first = std::size_t(std::ceil(low / binHz));
        auto last = std::size_t(std::ceil(high / binHz)) - 1;
        // The lowest bands are narrower than a bin: they take the bin nearest their middle.
        if (last < first || first > lastBin)
            first = last = std::min(lastBin, std::size_t(std::lround(std::sqrt(low * high) / binHz)));
        bandBins_.emplace_back(first, std::min(last, lastBin));
    }
}

AudioAnalyser::~AudioAnalyser()
{
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(fftPlan_));
    fftwf_free(fftIn_);
    fftwf_free(static_cast<fftwf_complex*>(fftOut_));
}

void AudioAnalyser::process(const float* samples, std::size_t count, const Emit& emit)
{
    while (count > 0) {
        const std::size_t take = std::min(count, hopSize_ - pendingHop_.size());
        pendingHop_.insert(pendingHop_.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (pendingHop_.size() == hopSize_) {
            analyseHop(pendingHop_.data(), emit);
            pendingHop_.clear();
        }
    }
}

void AudioAnalyser::analyseHop(const float* hop, const Emit& emit)
{
    const bool onset = aubio_->analyse(hop, hopSize_);
    samplesSinceBeat_ += hopSize_;
    // An onset is a beat when it comes most of a beat period after the last one (a quarter of a second
    // while the tempo is unknown).
    const float bpm = aubio_->bpm();
    const double shortestGap = bpm > 0 ? 0.7 * 60.0 / bpm : 0.25;
    const bool beatNow = onset && double(samplesSinceBeat_) >= shortestGap * sampleRate_;
    if (beatNow)
        samplesSinceBeat_ = 0;

    std::memmove(window_.data(), window_.data() + hopSize_, (fftSize_ - hopSize_) * sizeof(float));
    std::copy(hop, hop + hopSize_, window_.end() - std::ptrdiff_t(hopSize_));

    double sumSquares = 0;
    for (std::size_t i = 0; i < hopSize_; ++i)
        sumSquares += double(hop[i]) * hop[i];
    frameSumSquares_ += sumSquares;
    frameSamples_ += hopSize_;
    const bool quiet = std::sqrt(sumSquares / double(hopSize_)) < kQuietRms;
    quietSamples_ = quiet ? quietSamples_ + hopSize_ : 0;
    if (!quiet)
        resting_ = false;
    if (resting_) {
        frameSumSquares_ = 0;
        frameSamples_ = 0;
        samplesSinceFrame_ = 0;
        return;
    }
    if (beatNow)
        ++beat_;

    samplesSinceFrame_ += hopSize_;
    if (samplesSinceFrame_ < samplesPerFrame_ && !beatNow)
        return;
    // A beat goes out at once and starts a new frame period, so frames never come closer than 1/60 s apart
    // on average and a beat never waits for the next one.
    samplesSinceFrame_ = beatNow ? 0 : samplesSinceFrame_ - samplesPerFrame_;
    AudioFrame frame = makeFrame();
    const bool atZero
        = frame.level == 0 && std::all_of(frame.spectrum.begin(), frame.spectrum.end(), [](float v) { return v == 0; });
    if (atZero && double(quietSamples_) >= kQuietSecondsBeforeRest * sampleRate_) {
        resting_ = true;
        tempo_ = 0;
        if (lastEmitted_ != restingFrame()) {
            lastEmitted_ = restingFrame();
            emit(lastEmitted_);
        }
        return;
    }
    // A frame like the last one tells the display nothing (the gaps of a quiet passage at zero).
    if (frame == lastEmitted_)
        return;
    lastEmitted_ = frame;
    emit(frame);
}

AudioFrame AudioAnalyser::makeFrame()
{
    const float seconds = float(frameSamples_) / float(sampleRate_);
    const double meanSquare = frameSamples_ ? frameSumSquares_ / double(frameSamples_) : 0;
    const float rmsDb = decibels(meanSquare);
    // Quiet is quiet, however low the automatic gains have sunk: the scene comes to rest.
    const bool quiet = meanSquare < double(kQuietRms) * kQuietRms;
    frameSumSquares_ = 0;
    frameSamples_ = 0;

    if (rmsDb > levelReference_)
        levelReference_ += (rmsDb - levelReference_) * 0.3f;
    else
        levelReference_ = std::max(kLevelFloorDb, levelReference_ - kGainFallDbPerSecond * seconds);
    const float levelTarget = quiet ? 0 : std::clamp(1 + (rmsDb - levelReference_) / kLevelRangeDb, 0.0f, 1.0f);
    level_ = levelTarget > level_ ? level_ + (levelTarget - level_) * kAttack
                                  : std::max(levelTarget, level_ - kLevelFallPerSecond * seconds);
    updateSpectrum(seconds, quiet);

    tempo_ = std::round(aubio_->bpm() * 10) / 10;

    AudioFrame frame;
    frame.level = level_;
    frame.spectrum = spectrum_;
    frame.beat = beat_;
    frame.tempo = tempo_;
    return frame;
}

void AudioAnalyser::updateSpectrum(float seconds, bool quiet)
{
    for (std::size_t i = 0; i < fftSize_; ++i)
        fftIn_[i] = window_[i] * hann_[i];
    fftwf_execute(static_cast<fftwf_plan>(fftPlan_));
    const auto* bins = static_cast<const fftwf_complex*>(fftOut_);

    std::array<float, AudioFrame::kBands> bandDb {};
    float loudest = -200;
    for (int band = 0; band < AudioFrame::kBands; ++band) {
        double peak = 0;
        for (std::size_t bin = bandBins_[band].first; bin <= bandBins_[band].second; ++bin)
            peak = std::max(peak, double(bins[bin][0]) * bins[bin][0] + double(bins[bin][1]) * bins[bin][1]);
        bandDb[band] = decibels(peak);
        loudest = std::max(loudest, bandDb[band]);
    }
    if (loudest > spectrumReferenceDb_)
        spectrumReferenceDb_ += (loudest - spectrumReferenceDb_) * 0.3f;
    else
        spectrumReferenceDb_ = std::max(kSpectrumFloorDb, spectrumReferenceDb_ - kGainFallDbPerSecond * seconds);

    for (int band = 0; band < AudioFrame::kBands; ++band) {
        const float target
            = quiet ? 0 : std::clamp(1 + (bandDb[band] - spectrumReferenceDb_) / kSpectrumRangeDb, 0.0f, 1.0f);
        float& value = spectrum_[band];
        value = target > value ? value + (target - value) * kAttack
                               : std::max(target, value - kSpectrumFallPerSecond * seconds);
    }
}

AudioFrame AudioAnalyser::restingFrame() const
{
    AudioFrame frame;
    frame.beat = beat_;
    return frame;
}

void AudioAnalyser::interrupt(const Emit& emit)
{
    pendingHop_.clear();
    std::fill(window_.begin(), window_.end(), 0.0f);
    frameSumSquares_ = 0;
    frameSamples_ = 0;
    samplesSinceFrame_ = 0;
    level_ = 0;
    spectrum_.fill(0);
    tempo_ = 0;
    if (resting_)
        return;
    resting_ = true;
    if (lastEmitted_ != restingFrame()) {
        lastEmitted_ = restingFrame();
        emit(lastEmitted_);
    }
}

} // namespace platform::audio
