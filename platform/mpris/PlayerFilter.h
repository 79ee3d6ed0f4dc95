// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace platform::mpris {

// Which players the display follows (the settings players and ignore-players). A name matches a player
// when its bus name after "org.mpris.MediaPlayer2." or its Identity starts with it, case-insensitive:
// "chromium" matches chromium.instance1234, "vlc" matches the Identity "VLC media player".
struct PlayerFilter {
    std::vector<std::string> only; // follow only these; empty: every player
    std::vector<std::string> ignored; // never these

    bool active() const { return !only.empty() || !ignored.empty(); }
};

// Whether the filter lets the player in, from its bus name and Identity (empty when it has none).
bool filterAdmits(const PlayerFilter& filter, const QString& busName, const QString& identity);
// The same from the bus name alone, or absent when the Identity could change the answer.
std::optional<bool> filterAdmitsByBusName(const PlayerFilter& filter, const QString& busName);

} // namespace platform::mpris
