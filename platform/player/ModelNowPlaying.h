#pragma once

#include "platform/player/PlayerModel.h"

#include "platform/NowPlaying.h"

namespace platform::player {

// NowPlaying answered from the model of the player the display shows: a source says which that is and when
// it may have changed, the rest is the same for every source.
class ModelNowPlaying : public platform::NowPlaying {
public:
    std::optional<track::NowPlayingTrack> track() const final;
    std::int64_t positionMicroseconds() const final;
    bool playing() const final;
    double rate() const final;
    const PlayerModel* shownModel() const final { return shownPlayer(); }

protected:
    // The model of the player the display shows now; null while none.
    virtual const PlayerModel* shownPlayer() const = 0;
};

} // namespace platform::player
