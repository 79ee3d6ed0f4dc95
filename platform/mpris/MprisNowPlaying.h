// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/MprisWatcher.h"

#include "platform/player/ModelNowPlaying.h"

#include <QPointer>

namespace platform::mpris {

// NowPlaying through the MPRIS2 watcher: the player its presenter has the display show, and its clock.
class MprisNowPlaying final : public player::ModelNowPlaying {
public:
    explicit MprisNowPlaying(MprisWatcher* watcher);
    ~MprisNowPlaying() override;

    void setChangeListener(std::function<void()> listener) override;

private:
    const player::PlayerModel* shownPlayer() const override;

    // The application object owns the watcher and may end it first.
    QPointer<MprisWatcher> watcher_;
};

} // namespace platform::mpris
