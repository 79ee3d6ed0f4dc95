#pragma once

#include <functional>

namespace testsupport {

// Runs this thread's event loop until `done` holds; false when it still does not after `timeoutMs`. It looks
// again as soon as an event has been handled (and at least every 10 ms, for what changes on another thread
// without an event), where QTest::qWaitFor sleeps 10 ms between looks while the awaited reply waits.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace testsupport
