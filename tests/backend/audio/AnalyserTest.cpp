// The analysis on its own, fed with generated sound: no server, no toolkit.

#include "TestSignals.h"

#include "platform/audio/AudioAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace testsupport;
using platform::audio::AudioAnalyser;
using platform::audio::AudioFrame;

namespace {

struct Emitted {
    std::size_t atSample; // how far the input had come when the frame was emitted
    AudioFrame frame;
};

// Feeds `samples` in blocks of the size a sound server hands over.
std::vector<Emitted> analyse(AudioAnalyser& analyser, const std::vector<float>& samples, std::size_t offset = 0)
{
    std::vector<Emitted> frames;
    std::size_t at = 0;
    const auto emit = [&](const AudioFrame& frame) { frames.push_back({offset + at, frame}); };
    for (; at < samples.size(); at += 480)
        analyser.process(samples.data() + at, std::min<std::size_t>(480, samples.size() - at), emit);
    return frames;
}

int loudestBand(const AudioFrame& frame)
{
    return int(std::max_element(frame.spectrum.begin(), frame.spectrum.end()) - frame.spectrum.begin());
}

struct ToneRow {
    const char* name;
    double hz;
};

class ToneBand : public ::testing::TestWithParam<ToneRow> { };

// A pure tone must light the band its frequency falls in, not a neighbour (a wrong bin-to-band mapping or
// a wrong sample rate shifts it).
TEST_P(ToneBand, PeaksInItsBand)
{
    AudioAnalyser analyser(kRate);
    const auto frames = analyse(analyser, tone(GetParam().hz, 2.0));
    ASSERT_FALSE(frames.empty());
    const AudioFrame& last = frames.back().frame;
    EXPECT_EQ(loudestBand(last), bandOf(GetParam().hz));
    EXPECT_GT(last.spectrum[std::size_t(bandOf(GetParam().hz))], 0.8f);
    // Far from the tone the bands stay low.
    EXPECT_LT(last.spectrum[0], 0.3f);
    EXPECT_LT(last.spectrum[31], 0.3f);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneBand,
    ::testing::Values(ToneRow {"hz100", 100}, ToneRow {"hz1000", 1000}, ToneRow {"hz6000", 6000}),
    [](const auto& row) { return std::string(row.param.name); });

// A 120 BPM click train: about two beats a second and a tempo of 120 once the tracker has locked on.
TEST(Analyser, ClickTrainGivesBeatsAndTempo)
{
    AudioAnalyser analyser(kRate);
    const auto frames = analyse(analyser, clicks(120, 20));
    ASSERT_FALSE(frames.empty());
    const auto beatAt = [&](double seconds) {
        std::int64_t beat = 0;
        for (const auto& e : frames)
            if (double(e.atSample) <= seconds * kRate)
                beat = e.frame.beat;
        return beat;
    };
    const auto beatsInLastTen = beatAt(20) - beatAt(10);
    EXPECT_GE(beatsInLastTen, 18);
    EXPECT_LE(beatsInLastTen, 22);
    EXPECT_NEAR(frames.back().frame.tempo, 120, 3);
}

// Frames come at the display's rate at most (60 a second, a beat may start a period early), and only while
// there is sound: after it stops the values fall to zero, one frame says so, then nothing comes.
TEST(Analyser, SilenceFallsToZeroThenStops)
{
    AudioAnalyser analyser(kRate);
    const auto sounding = analyse(analyser, clicks(120, 3) + tone(440, 3));
    ASSERT_FALSE(sounding.empty());
    const auto inLastSecond
        = std::count_if(sounding.begin(), sounding.end(), [](const Emitted& e) { return e.atSample >= 5 * kRate; });
    EXPECT_GE(inLastSecond, 55);
    EXPECT_LE(inLastSecond, 61);
    EXPECT_GT(sounding.back().frame.level, 0.5f);

    const auto falling = analyse(analyser, silence(2), 6 * kRate);
    ASSERT_FALSE(falling.empty());
    const AudioFrame& last = falling.back().frame;
    EXPECT_EQ(last.level, 0.0f);
    EXPECT_TRUE(std::all_of(last.spectrum.begin(), last.spectrum.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(last.tempo, 0.0f);
    EXPECT_EQ(last.beat, sounding.back().frame.beat);
    // It rests within a second and a half of the sound stopping (gaps in music are shorter than that).
    EXPECT_LT(falling.back().atSample, std::size_t(7.5 * kRate));
    EXPECT_TRUE(analyser.resting());
    EXPECT_TRUE(analyse(analyser, silence(5)).empty());

    // Sound again: frames again, and the beat count goes on from where it was.
    const auto again = analyse(analyser, tone(440, 0.5));
    ASSERT_FALSE(again.empty());
    EXPECT_GT(again.back().frame.level, 0.0f);
}

// Quiet and loud tracks both move the scene: after a few seconds the automatic gain brings a tone 30 dB
// down to nearly the same level as a loud one. Near-silence (hiss at -66 dBFS) is not blown up.
TEST(Analyser, AutomaticGainLiftsQuietTracksButNotHiss)
{
    AudioAnalyser loud(kRate);
    AudioAnalyser quiet(kRate);
    AudioAnalyser hiss(kRate);
    const float loudLevel = analyse(loud, tone(220, 6, 0.5f)).back().frame.level;
    const float quietLevel = analyse(quiet, tone(220, 6, 0.016f)).back().frame.level;
    EXPECT_GT(loudLevel, 0.9f);
    EXPECT_GT(quietLevel, 0.75f);
    EXPECT_TRUE(analyse(hiss, tone(220, 6, 0.0007f)).empty());
}

// A stream that stops sending (a pause, a suspended sink) is told to the display once, at zero.
TEST(Analyser, InterruptRestsOnce)
{
    AudioAnalyser analyser(kRate);
    analyse(analyser, tone(440, 1));
    std::vector<AudioFrame> frames;
    const auto emit = [&](const AudioFrame& frame) { frames.push_back(frame); };
    analyser.interrupt(emit);
    analyser.interrupt(emit);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].level, 0.0f);
    EXPECT_EQ(frames[0].spectrum, AudioFrame {}.spectrum);
}

} // namespace
