// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpd/MpdClient.h"

#include <string>

namespace platform::mpd {

// What --list-players prints for one MPD server: a line with its address, play state and song, or why it
// cannot be asked; waits at most `timeoutMs` for its first answer.
std::string describeServer(const ServerAddress& server, int timeoutMs = 2000);

} // namespace platform::mpd
