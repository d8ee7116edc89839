#include "fork_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

// Every test executable gets one QApplication on the offscreen platform, so widget tests need no display.
// No call of a test, nor of a corvane-peer it starts, asks a public STUN server: tests reach no address
// outside the machine.
int main(int argc, char** argv) {
    qputenv("CORVANE_NO_DEFAULT_STUN", "1");
    corvane::test::serveForkRequestsIfAsked(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
