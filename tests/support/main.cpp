// The one main of the backend test binaries (added by ravezavo_backend_test in tests/CMakeLists.txt).
#include <QGuiApplication>

#include <gtest/gtest.h>

#ifdef RAVEZAVO_TEST_PRIVATE_BUS
#include "PrivateBus.h"
#endif
#ifdef RAVEZAVO_TEST_IMAGE_DECODER
#include "platform/Backends.h"
#include "platform/qt/QtImageDecoder.h"
#endif

int main(int argc, char** argv)
{
    // Never a real screen: the offscreen platform draws and delivers window events without one. The software
    // renderer unless the caller chooses another, so that pictures are the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication application(argc, argv);
#ifdef RAVEZAVO_TEST_PRIVATE_BUS
    // Listing the cases (as CTest's discovery does) needs no bus.
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing)
        testsupport::startPrivateBus();
#endif
#ifdef RAVEZAVO_TEST_IMAGE_DECODER
    // Artwork is decoded as the program decodes it; fixtures that install other backends put these back.
    platform::installBackends({.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>()});
#endif
    const int result = RUN_ALL_TESTS();
#ifdef RAVEZAVO_TEST_IMAGE_DECODER
    platform::installBackends({});
#endif
#ifdef RAVEZAVO_TEST_PRIVATE_BUS
    if (!listing)
        testsupport::stopPrivateBus();
#endif
    return result;
}
