// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <cstdint>
#include <functional>

namespace platform::track {

// The longest track or position the backend believes: a player's value beyond it counts as unknown, and the
// clock counts no further (100 hours; what shows it stays well inside 32-bit seconds and milliseconds).
inline constexpr std::int64_t kLongestMicroseconds = std::int64_t {100} * 3600 * 1'000'000;

// Monotonic nanoseconds; injectable so that tests can move time themselves.
using MonotonicClock = std::function<std::int64_t()>;
MonotonicClock steadyClock();

// A player's position as a clock: the last position it reported, the monotonic time that report arrived,
// the rate and whether it plays. A read computes the current value, so nothing polls the player for it.
class PositionClock {
public:
    std::int64_t positionMicroseconds(std::int64_t nowNanoseconds) const;

    // A fresh report (Seeked, a Position read, a new track).
    void anchor(std::int64_t positionMicroseconds, std::int64_t nowNanoseconds);
    // Pausing freezes the clock where it stands, playing starts it from there.
    void setRunning(bool running, std::int64_t nowNanoseconds);
    void setRate(double rate, std::int64_t nowNanoseconds);
    // The track's length, when known, bounds the count: a player that is late with its next track does not
    // make the display run past the end.
    void setLengthMicroseconds(std::int64_t length) { lengthMicroseconds_ = length; }

    bool running() const { return running_; }
    double rate() const { return rate_; }

private:
    std::int64_t anchorMicroseconds_ = 0;
    std::int64_t anchorNanoseconds_ = 0;
    double rate_ = 1.0;
    bool running_ = false;
    std::int64_t lengthMicroseconds_ = 0; // 0: unknown
};

} // namespace platform::track
