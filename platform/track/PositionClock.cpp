// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/track/PositionClock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace platform::track {

MonotonicClock steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

std::int64_t PositionClock::positionMicroseconds(std::int64_t nowNanoseconds) const
{
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::int64_t position = anchorMicroseconds_;
    if (running_ && nowNanoseconds > anchorNanoseconds_) {
        const double elapsedMicroseconds = static_cast<double>(nowNanoseconds - anchorNanoseconds_) / 1000.0;
        // A player may send any rate and any Seeked position: the count saturates rather than overflow.
        // The decoder lets no rate through that is not positive; such a rate would leave the count standing.
        const double advance = elapsedMicroseconds * rate_;
        const std::int64_t room = kLargest - std::max<std::int64_t>(position, 0);
        if (advance >= static_cast<double>(room))
            position = kLargest;
        else if (advance > 0)
            position += static_cast<std::int64_t>(advance);
    }
    if (lengthMicroseconds_ > 0)
        position = std::min(position, lengthMicroseconds_);
    return std::clamp<std::int64_t>(position, 0, kLongestMicroseconds);
}

void PositionClock::anchor(std::int64_t positionMicroseconds, std::int64_t nowNanoseconds)
{
    anchorMicroseconds_ = positionMicroseconds;
    anchorNanoseconds_ = nowNanoseconds;
}

void PositionClock::setRunning(bool running, std::int64_t nowNanoseconds)
{
    if (running == running_)
        return;
    anchor(positionMicroseconds(nowNanoseconds), nowNanoseconds);
    running_ = running;
}

void PositionClock::setRate(double rate, std::int64_t nowNanoseconds)
{
    anchor(positionMicroseconds(nowNanoseconds), nowNanoseconds);
    rate_ = rate;
}

} // namespace platform::track
