// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <array>
#include <cstdint>

namespace platform::audio {

// What the analysis hands to the display for one frame: small and fixed in size, so that passing it from
// the audio thread to the GUI thread never allocates.
struct AudioFrame {
    static constexpr int kBands = 32;

    float level = 0; // 0..1, loudness after the slow automatic gain
    std::array<float, kBands> spectrum {}; // 0..1 each, log-spaced from kLowestHz to kHighestHz
    std::int64_t beat = 0; // goes up by one on every detected beat
    float tempo = 0; // beats per minute, 0 while unknown

    bool operator==(const AudioFrame&) const = default;
};

constexpr double kLowestHz = 30;
constexpr double kHighestHz = 16000;

} // namespace platform::audio
