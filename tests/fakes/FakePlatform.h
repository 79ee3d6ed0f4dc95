#pragma once

#include "RecordingLog.h"
#include "platform/Backends.h"
#include "tests/fakes/FakeBundle.h"
#include "tests/fakes/FakeImageDecoder.h"
#include "tests/fakes/FakePlayerScripting.h"
#include "tests/fakes/FakeRunLoop.h"
#include "tests/fakes/FakeServices.h"

#include <memory>

namespace fakes {

// One fake of each service the bridge reaches through the platform's class-level entry points. backends()
// hands them out filled in (cursor, application and the composition view maker stay empty, for a desktop
// fixture to add); install() installs them. The destructor, and reset(), install empty backends again so
// that nothing a test scripted outlives it.
class FakePlatform {
public:
    FakePlatform() = default;
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    platform::Backends backends() const;
    void install() const;
    static void reset();

    std::shared_ptr<FakeImageDecoder> imageDecoder = std::make_shared<FakeImageDecoder>();
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    std::shared_ptr<FakePlayerScripting> players = std::make_shared<FakePlayerScripting>();
    std::shared_ptr<FakeNotificationCenter> notificationCenter = std::make_shared<FakeNotificationCenter>();
    std::shared_ptr<FakeUserNotificationCenter> userNotifications = std::make_shared<FakeUserNotificationCenter>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeRunLoop> runLoop = std::make_shared<FakeRunLoop>();
};

} // namespace fakes
