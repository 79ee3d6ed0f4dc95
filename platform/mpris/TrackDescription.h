// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/Metadata.h"

#include "platform/track/NowPlayingTrack.h"

#include <QString>

namespace platform::mpris {

// What the system is told of a track: its name and, on a stream, the title now playing. The notification
// and the player proxy both answer from this, so they never disagree.
struct TrackDescription {
    Text name;
    Text streamTitle;
};
TrackDescription describeTrack(const TrackMetadata& track);
// The file name in a track's address, percent-decoded, without its extension; absent when there is none.
Text fileNameOf(const Text& url);

// A player's track as the rest of the program sees it; `busName` keeps two players' tracks apart.
track::NowPlayingTrack nowPlayingOf(const QString& busName, const TrackMetadata& track);

} // namespace platform::mpris
