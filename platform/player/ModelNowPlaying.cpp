// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/player/ModelNowPlaying.h"

namespace platform::player {

std::optional<track::NowPlayingTrack> ModelNowPlaying::track() const
{
    const PlayerModel* shown = shownPlayer();
    if (!shown || shown->state == PlayState::stopped || !shown->track)
        return std::nullopt;
    // Lyrics belong to a track, not to what a stream plays now.
    if (shown->track->streamTitle)
        return std::nullopt;
    return shown->track;
}

std::int64_t ModelNowPlaying::positionMicroseconds() const
{
    const PlayerModel* shown = shownPlayer();
    return shown ? shown->positionMicroseconds() : 0;
}

bool ModelNowPlaying::playing() const
{
    const PlayerModel* shown = shownPlayer();
    return shown && shown->state == PlayState::playing;
}

double ModelNowPlaying::rate() const
{
    const PlayerModel* shown = shownPlayer();
    return shown ? shown->clock.rate() : 1.0;
}

} // namespace platform::player
