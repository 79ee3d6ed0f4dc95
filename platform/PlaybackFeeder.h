// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/CompositionView.h"
#include "platform/NotificationCenter.h"

#include <memory>
#include <vector>

namespace platform {

// What the seven inputs say too coarsely of the shown player, beside the system's flow, from the same
// notifications the system shows (the last one posted winning, as there):
// - PlayerState, its own word for what it does ("Playing", "Paused" or "Stopped"; absent while no track is
//   shown): State says only whether it plays, and a stopped player (Elisa, VLC) is no paused one;
// - Elapsed, its position in seconds with the fraction, read through the player's proxy when the
//   notification comes: Position is whole seconds cut down, so a display that comes up mid-track would
//   otherwise guess the second's fraction, and show up to half a second off for the rest of the track.
class PlaybackFeeder {
public:
    explicit PlaybackFeeder(std::shared_ptr<NotificationCenter> center);
    ~PlaybackFeeder();
    PlaybackFeeder(const PlaybackFeeder&) = delete;
    PlaybackFeeder& operator=(const PlaybackFeeder&) = delete;

    // Gives `view` the state now and every later one.
    void attachView(const std::shared_ptr<CompositionView>& view);

private:
    void onNotification(const Notification& notification);

    std::shared_ptr<NotificationCenter> center_;
    std::vector<std::weak_ptr<CompositionView>> views_;
    void set(const InputValue& value, const char* key);

    InputValue state_;
};

} // namespace platform
