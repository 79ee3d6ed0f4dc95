#pragma once

#include "platform/track/NowPlayingTrack.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::lyrics {

using platform::track::NowPlayingTrack;

// Where the feeder learns what plays and where in it: the player backend's mirror and its precise clock.
class NowPlaying {
public:
    virtual ~NowPlaying() = default;
    // Absent while nothing is shown.
    virtual std::optional<NowPlayingTrack> track() const = 0;
    // Microseconds into the track now, computed from the player's clock (rate and seeks applied).
    virtual std::int64_t positionMicroseconds() const = 0;
    virtual bool playing() const = 0;
    virtual double rate() const = 0;
    // Called after anything of the above may have changed (a track, a play state, a seek, a rate).
    virtual void setChangeListener(std::function<void()> listener) = 0;
};

} // namespace platform::lyrics
