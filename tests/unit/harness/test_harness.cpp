/*
 * Checks the harness the other tests rely on: a QApplication running on the offscreen platform,
 * queued calls waiting for a later event-loop turn, and a root window that can be shown headless
 * with its title.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "orlimo_app.h"

TEST(Harness, RunsOnTheOffscreenPlatform) {
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

TEST(Harness, QueuedWorkRunsInALaterTurnOfTheEventLoop) {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ran);
    QEventLoop loop;
    // The zero timer is posted after the queued call, so the loop quits only once the turn that
    // runs it has passed.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(ran);
}

TEST(Harness, RootWindowIsTitledCorvane) {
    OrlimoApp root;
    root.show();
    EXPECT_EQ(root.windowTitle(), QStringLiteral("Corvane"));
    EXPECT_TRUE(root.isVisible());
}
