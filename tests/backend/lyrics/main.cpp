/*
 * Runs the linked GoogleTest suites with a Qt application alive and a private bus around them.
 */
#include "TestBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    players_test::startPrivateBus();
    const int result = RUN_ALL_TESTS();
    players_test::stopPrivateBus();
    return result;
}
