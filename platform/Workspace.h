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
