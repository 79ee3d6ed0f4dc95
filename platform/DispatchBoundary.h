#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Runs an event callback at a run-loop dispatch boundary: an exception that escapes it is logged as one line
// naming `what`, and the loop goes on.
void runAtDispatchBoundary(std::string_view what, const std::function<void()>& callback) noexcept;

} // namespace platform
