#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "idle_probe.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "models/user.h"
#include "pages/calls/calls_services.h"
#include "pages/shell/home_page.h"
#include "pages/shell/register_page.h"
#include "pages/shell/shell_services.h"
#include "pages/shell/splash_page.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "real_core_shell.h"
#include "services/calls/call_service.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::spinUntil;

namespace {

using StartupTest = RealCoreShellTest;

TEST_F(StartupTest, FirstStartRegistersStoresTheIdentityAndTheNextStartOpensHome) {
    startSplash();
    auto* registration = waitForTop<RegisterPage>();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(navigator->depth(), 1) << "the splash replaced itself";

    auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("  Robin  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_NE(waitForTop<HomePage>(), nullptr);

    const QString identity = keychain->entries().value(QStringLiteral("orlimo_identity"));
    EXPECT_FALSE(identity.isEmpty());
    EXPECT_EQ(CurrentUser::get().nickname, QStringLiteral("Robin"));
    EXPECT_EQ(Global::currentUserId, CurrentUser::get().userId);

    // A later start with the stored identity goes straight to the home screen.
    navigator->replace(new SplashPage());
    spinUntil([&] { return qobject_cast<SplashPage*>(navigator->top()) == nullptr; });
    EXPECT_NE(qobject_cast<HomePage*>(navigator->top()), nullptr);
    EXPECT_EQ(notificationStarts, 1) << "a second splash starts nothing twice";
    EXPECT_EQ(callStarts, 1);
}

TEST_F(StartupTest, AFailedIdentityWriteIsShownAndLeavesNoAccountBehind) {
    startSplash();
    auto* registration = waitForTop<RegisterPage>();
    ASSERT_NE(registration, nullptr);
    auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(registration->errorText(), QStringLiteral("Nickname must be 2-20 characters"));

    keychain->setFailing(true);
    field->setText(QStringLiteral("Robin"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !registration->isLoading(); }));
    ASSERT_TRUE(registration->errorText().has_value());
    EXPECT_TRUE(registration->errorText()->startsWith(QStringLiteral("Registration failed: ")));
    EXPECT_TRUE(keychain->entries().isEmpty());
    EXPECT_FALSE(CurrentUser::has());
    EXPECT_EQ(navigator->top(), registration);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("Robin"));
}

TEST_F(StartupTest, RetryAfterAFailureRunsTheSequenceAgainWithoutStartingServicesTwice) {
    keychain->setFailing(true);
    startSplash();
    QAbstractButton* retry = dialogButton(QStringLiteral("splashRetry"));
    ASSERT_NE(retry, nullptr);
    auto* splash = qobject_cast<SplashPage*>(navigator->top());
    ASSERT_NE(splash, nullptr);

    keychain->setFailing(false);
    retry->click();
    EXPECT_EQ(splash->statusText(), QStringLiteral("Retrying..."));
    ASSERT_NE(waitForTop<RegisterPage>(), nullptr);
    EXPECT_EQ(notificationStarts, 1);
    EXPECT_EQ(callStarts, 1);
}

// A messenger stays open all day: with nothing happening on its first screens, nothing in the window
// animates or waits on a timer (the incoming-call banner, hidden, is there as in the application).
TEST_F(StartupTest, TheRegistrationAndHomeScreensAreAsleepWhenNothingHappens) {
    using testing_support::armedTimers;
    using testing_support::runningAnimations;
    installIncomingCallOverlay(&window);
    // A screen's own transitions end (the slide, the welcome capsule coming in); what is asked is that
    // nothing goes on after them.
    const auto settled = [&] {
        spinUntil([&] { return !navigator->isAnimating() && runningAnimations(&window).isEmpty(); });
        testing_support::drainEvents();
    };
    startSplash();
    ASSERT_NE(waitForTop<RegisterPage>(), nullptr);
    settled();
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "the registration screen";
    EXPECT_EQ(armedTimers(&window), QStringList()) << "the registration screen";

    auto* field = navigator->top()->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Robin"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_NE(waitForTop<HomePage>(), nullptr);
    settled();
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "the home screen of an open account";
    EXPECT_EQ(armedTimers(&window), QStringList()) << "the home screen of an open account";
    CallService::setInstance(nullptr);
}

}  // namespace
