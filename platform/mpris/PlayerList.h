// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/PlayerFilter.h"

#include <QDBusConnection>

#include <string>

namespace platform::mpris {

// What --list-players prints: one line per MPRIS2 player on `bus` (its bus name, Identity, play state and
// track) and whether the display follows it under `filter`. Asks every player at once and waits at most
// `timeoutMs` for all of them; a player that does not answer is listed as such.
struct PlayerListing {
    bool listed = false; // false: the bus could not be asked, and `text` says why
    std::string text;
};
// `busLabel` names the bus in the lines ("session bus", "system bus"); a system bus's players are listed as
// "system:NAME".
PlayerListing describePlayers(
    QDBusConnection bus, const PlayerFilter& filter, int timeoutMs = 2000, const char* busLabel = "session bus");

} // namespace platform::mpris
