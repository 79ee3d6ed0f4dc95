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
    players_test::startPrivateBus();
    platform::Backends backends;
    backends.imageDecoder = std::make_shared<platform::qt::QtImageDecoder>();
    platform::installBackends(backends);
    const int result = RUN_ALL_TESTS();
    platform::installBackends({});
    players_test::stopPrivateBus();
    return result;
}
