#include "TestBus.h"

#include "platform/Backends.h"
#include "platform/qt/QtImageDecoder.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases (as CTest's discovery does) needs no bus; every case run starts its own.
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing)
        players_test::startPrivateBus();
    platform::Backends backends;
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    platform::installBackends(backends);
    const int result = RUN_ALL_TESTS();
    platform::installBackends({});
    if (!listing)
        players_test::stopPrivateBus();
    return result;
}
