// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakePlatform.h"

namespace fakes {

// Hands one set of fakes to the platform layer and clears it again. The backends share ownership
// of the fakes, so a test can go on scripting them after install().
FakePlatform::~FakePlatform()
{
    reset();
}

platform::Backends FakePlatform::backends() const
{
    platform::Backends backends;
    backends.imageDecoder = imageDecoder;
    backends.mainBundle = bundle;
    backends.log = log;
    backends.playerScripting = players;
    backends.notificationCenter = notificationCenter;
    backends.userNotificationCenter = userNotifications;
    backends.workspace = workspace;
    backends.runLoop = runLoop;
    return backends;
}

void FakePlatform::install() const
{
    platform::installBackends(backends());
}

void FakePlatform::reset()
{
    // Acts on the installed set as a whole, whichever fixture installed it.
    platform::installBackends({});
}

} // namespace fakes
