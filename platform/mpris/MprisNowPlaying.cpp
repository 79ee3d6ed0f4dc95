// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/MprisNowPlaying.h"

namespace platform::mpris {

MprisNowPlaying::MprisNowPlaying(MprisWatcher* watcher)
    : watcher_(watcher)
{
}

MprisNowPlaying::~MprisNowPlaying()
{
    setChangeListener(nullptr);
}

const player::PlayerModel* MprisNowPlaying::shownPlayer() const
{
    // Whichever source's player the display shows: the watcher's presenter chooses among all of them.
    return watcher_ ? watcher_->presenter()->shown().get() : nullptr;
}

void MprisNowPlaying::setChangeListener(std::function<void()> listener)
{
    if (watcher_)
        watcher_->setEvaluationListener(std::move(listener));
}

} // namespace platform::mpris
