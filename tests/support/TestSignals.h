#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

constexpr unsigned kRate = 48000;

inline std::vector<float> tone(double hz, double seconds, float amplitude = 0.5f, unsigned rate = kRate)
{
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return samples;
}

// Short bursts of a 2 kHz tone under a fast decay, `bpm` a minute: what a metronome sounds like.
inline std::vector<float> clicks(double bpm, double seconds, unsigned rate = kRate)
{
    std::vector<float> samples(std::size_t(seconds * rate), 0.0f);
    const auto period = std::size_t(60.0 / bpm * rate);
    const auto length = std::size_t(0.03 * rate);
    for (std::size_t start = 0; start < samples.size(); start += period)
        for (std::size_t i = 0; i < length && start + i < samples.size(); ++i)
            samples[start + i]
                = 0.8f * float(std::exp(-double(i) / (0.004 * rate)) * std::sin(2 * M_PI * 2000 * double(i) / rate));
    return samples;
}

inline std::vector<float> silence(double seconds, unsigned rate = kRate)
{
    return std::vector<float>(std::size_t(seconds * rate), 0.0f);
}

inline std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 16-bit stereo WAV file of `samples` on both channels.
inline void writeWav(const std::string& path, const std::vector<float>& samples, unsigned rate = kRate)
{
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (const float s : samples) {
        const auto v = std::int16_t(std::lround(std::fmax(-1.0, std::fmin(1.0, double(s))) * 32767));
        put16(std::uint16_t(v));
        put16(std::uint16_t(v));
    }
}

// The band of the spectrum that `hz` falls in: 32 bands spaced evenly in log frequency from 30 Hz to 16 kHz.
inline int bandOf(double hz)
{
    return int(std::floor(32 * std::log(hz / 30) / std::log(16000.0 / 30)));
}

} // namespace testsupport
