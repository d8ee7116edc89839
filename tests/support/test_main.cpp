#include "fork_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

// Every test executable gets one QApplication on the offscreen platform, so widget tests need no display.
int main(int argc, char** argv) {
    corvane::test::serveForkRequestsIfAsked(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
