// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"
#include "platform/Value.h"
#include "platform/track/NowPlayingTrack.h"
#include "platform/track/PositionClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::player {

enum class PlayState { stopped, paused, playing };

// A track's artwork as its source fetched it: the bytes as they came, and the image decoded from them.
struct Artwork {
    platform::Bytes bytes;
    platform::Image image;
};

// The track a player says comes next, when it says.
struct NextTrack {
    Text title;
    Text artist;
    bool operator==(const NextTrack&) const = default;
};

// What a source can ask of one of its players. A source whose players cannot be controlled gives none.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;
    virtual void playPause() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
};

// One player and what it shows, held once for every source: the source (the MPRIS2 mirror, the broker's
// follower, the coming ones) only fills it, and everything the system reads of a player is answered from it.
// Lives on the GUI thread, like its source.
struct PlayerModel {
    std::string id; // unique among the registered players: a bus name, or the source's own name for it
    std::string identity; // the system's identity it stands for (platform/PlayerNames.h)
    std::string displayName; // what a user calls it, when known
    // The player has said what it shows (an MPRIS2 player's first GetAll answered); until then it is only
    // there, and never chosen.
    bool known = false;
    PlayState state = PlayState::stopped;
    std::optional<track::NowPlayingTrack> track; // absent: nothing to show
    track::PositionClock clock;
    track::MonotonicClock now = track::steadyClock(); // the time base `clock` is anchored in
    std::shared_ptr<const Artwork> artwork; // the current track's, once fetched; never an earlier track's
    // A new track's artwork is on its way: the display waits for it a moment, so that the track and its
    // cover arrive together (empty: never waits). The presenter asks once at every evaluation of the player;
    // a wait that has run out then counts as seen, and the next track change may start a new one.
    std::function<bool()> awaitingArtwork;
    std::uint64_t activity = 0; // order of the last activity (see nextActivity); 0 when none was seen
    std::optional<NextTrack> next;
    std::shared_ptr<PlayerControl> control; // empty: cannot be controlled

    std::int64_t positionMicroseconds() const { return clock.positionMicroseconds(now()); }
};

// A number larger than every one handed out before, for PlayerModel::activity: one order across all sources.
std::uint64_t nextActivity();

} // namespace platform::player
