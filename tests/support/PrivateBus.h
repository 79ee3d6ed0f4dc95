#pragma once

#include <QString>

namespace testsupport {

// The private dbus-daemon of this test binary (started by the test main, never the user's bus). Everything
// in the process that asks for "the session bus" gets this one once it is started.
QString busAddress();
void startPrivateBus();
void stopPrivateBus();

} // namespace testsupport
