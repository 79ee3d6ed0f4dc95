#pragma once

#include "platform/track/NowPlayingTrack.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace platform::player {
struct PlayerModel;
}

namespace platform {

// What the shown player plays and where in it, for the feeders that follow the track beside the system's
// flow (the lyrics). Every source gives one: the MPRIS2 mirror, the broker's follower, the coming ones.
class NowPlaying {
public:
    virtual ~NowPlaying() = default;
    // Absent while nothing is shown, while the shown player is stopped and while it plays a stream: what a
    // stream plays now is no track of its own.
    virtual std::optional<track::NowPlayingTrack> track() const = 0;
    // Microseconds into the track now, computed from the player's clock (rate and seeks applied).
    virtual std::int64_t positionMicroseconds() const = 0;
    virtual bool playing() const = 0;
    virtual double rate() const = 0;
    // The model of the player shown now, for what acts on it or reads beyond the track (its control hook,
    // the next track); null while none is shown.
    virtual const player::PlayerModel* shownModel() const = 0;
    // Called after anything of the above may have changed (a track, a play state, a seek, a rate).
    virtual void setChangeListener(std::function<void()> listener) = 0;
};

} // namespace platform
