// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <memory>
#include <vector>

namespace platform {

struct RunningApplication {
    Text bundleIdentifier;
};

// The applications running now.
class Workspace {
public:
    virtual ~Workspace() = default;
    static std::shared_ptr<Workspace> sharedWorkspace();
    virtual std::vector<RunningApplication> runningApplications() const = 0;
};

} // namespace platform
