// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/snapcast/SnapcastClient.h"

#include <string>

namespace platform::snapcast {

// What --list-players prints for one Snapcast server: a line per group (its name, clients, stream and
// whether that plays), the followed one with its track; or why the server cannot be asked. Waits at most
// `timeoutMs` for the server's status. Needs the Qt application object.
std::string describeServer(ClientOptions options, int timeoutMs = 2000);

} // namespace platform::snapcast
