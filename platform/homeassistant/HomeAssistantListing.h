// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/homeassistant/HomeAssistantSource.h"

#include <string>

namespace platform::homeassistant {

// What --list-players prints for Home Assistant's media players: a line per entity the broker holds (its
// name, state and track, whether it is shown), or why the broker cannot be asked. Waits at most `timeoutMs`
// for the broker and its retained messages. Needs the Qt application object.
std::string describeEntities(SourceOptions options, int timeoutMs = 2000);

} // namespace platform::homeassistant
