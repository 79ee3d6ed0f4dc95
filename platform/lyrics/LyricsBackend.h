// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/CompositionView.h"
#include "platform/NowPlaying.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace platform::lyrics {

// The settings lyrics = on | off and lyrics-server = URL (checked by the settings reader).
struct LyricsSettings {
    bool enabled = false;
    QString server; // empty: no online look-up
};

// Starts the lyrics feeder on the tracks `nowPlaying` tells of, whichever source gives it (owned by `owner`,
// like the source). Hands back what wraps the composition view maker, so that every view made gets the lyrics
// inputs; with lyrics off it hands back the maker unchanged and nothing is started.
// `onFound`, when given, is told the lyrics shown for each track as text (synced: LRC; empty: none).
using ViewMaker = platform::CompositionViewMaker;
using FoundText
    = std::function<void(const platform::track::NowPlayingTrack& track, bool synced, const std::string& lyrics)>;
ViewMaker startLyrics(std::shared_ptr<platform::NowPlaying> nowPlaying, const LyricsSettings& settings, QObject* owner,
    ViewMaker makeView, FoundText onFound = {});

} // namespace platform::lyrics
