#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "idle_probe.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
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
#include "util/language_switch.h"

using testing_support::spinUntil;

namespace {

class StartupTest : public RealCoreShellTest {
protected:
    // The registration screen a first start leads to, with `nickname` typed and submitted.
    RegisterPage* submitAtFirstStart(const QString& nickname) {
        startSplash();
        auto* registration = waitForTop<RegisterPage>();
        auto* field = registration
                          ? registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"))
                          : nullptr;
        if (field == nullptr) {
            return nullptr;
        }
        QTest::keyClicks(field, nickname);
        QTest::keyClick(field, Qt::Key_Return);
        return registration;
    }
};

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

// The registration screen is one field: it takes typing as it opens, with no click, Return registers,
// and Tab goes round its controls only (the field, Get Started, Account Recovery).
TEST_F(StartupTest, RegistrationTakesTypingAtOnceAndTabStopsOnlyOnItsControls) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    startSplash();
    auto* registration = waitForTop<RegisterPage>();
    ASSERT_NE(registration, nullptr);
    auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == field; }))
        << "the keyboard is at "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");

    const QStringList controls{"nicknameField", "getStarted", "accountRecovery"};
    QStringList visited;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        visited.append(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                  : at->objectName());
    }
    for (const QString& stop : std::as_const(visited)) {
        EXPECT_TRUE(controls.contains(stop)) << "Tab stopped on " << stop.toStdString();
    }
    EXPECT_EQ(QSet<QString>(visited.begin(), visited.end()).size(), controls.size());

    while (QApplication::focusWidget() != field) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Robin"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_NE(waitForTop<HomePage>(), nullptr);
    EXPECT_EQ(CurrentUser::get().nickname, QStringLiteral("Robin"));
}

TEST_F(StartupTest, AFailedIdentityWriteIsShownAndLeavesNoAccountBehind) {
    auto* registration = submitAtFirstStart(QStringLiteral("x"));
    ASSERT_NE(registration, nullptr);
    auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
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

// The real core behind the bridge, but its registration reply arrives with its identity left out: a
// success without data, as a reply of code 0 may come.
class RegistrationWithoutIdentity : public Handler {
public:
    explicit RegistrationWithoutIdentity(std::shared_ptr<Handler> real) : _real(std::move(real)) {}
    QJsonObject callFunc(const QString& m, const QString& a) override { return _real->callFunc(m, a); }
    void setClientMeta(const QString& json) override { _real->setClientMeta(json); }
    QString callFuncAsync(const QString& m, const QString& a) override { return _real->callFuncAsync(m, a); }
    QString callFuncComplexAsync(const QString& a, const QByteArray& b) override {
        return _real->callFuncComplexAsync(a, b);
    }
    QCoro::Task<QJsonObject> initPublic() override { co_return co_await _real->initPublic(); }
    QCoro::Task<bool> initLib(QString identity) override { co_return co_await _real->initLib(identity); }
    QCoro::Task<RespData<QString>> registerAndInit(QVariantMap parameters) override {
        RespData<QString> reply = co_await _real->registerAndInit(std::move(parameters));
        reply.data.reset();
        co_return reply;
    }

private:
    std::shared_ptr<Handler> _real;
};

// Without an identity to keep there is no account to open at the next start: the registration fails
// where the user can see it, and nothing is stored as if it were an identity.
TEST_F(StartupTest, ARegistrationReplyWithoutAnIdentityIsAnError) {
    installHandler(std::make_shared<RegistrationWithoutIdentity>(
        NativeHandler::open(NativeHandler::defaultLibraryPath())));
    auto* registration = submitAtFirstStart(QStringLiteral("Robin"));
    ASSERT_NE(registration, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !registration->isLoading(); }));
    ASSERT_TRUE(registration->errorText().has_value()) << "the registration reads as done";
    EXPECT_TRUE(registration->errorText()->startsWith(QStringLiteral("Registration failed: ")));
    EXPECT_FALSE(keychain->entries().contains(QStringLiteral("orlimo_identity")));
    EXPECT_EQ(navigator->top(), registration);
    EXPECT_FALSE(CurrentUser::has());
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

// The status line and the registration error are composed from the catalogue once and kept; a change
// of language while they show brings them to the new one, and the core's part of an error stays.
TEST_F(StartupTest, TheStatusLineAndTheRegistrationErrorFollowALanguageChange) {
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    const AppLocalizations& ko = localizationsForLocale(AppLocale(QStringLiteral("ko")));
    keychain->setFailing(true);
    startSplash();
    QAbstractButton* retry = dialogButton(QStringLiteral("splashRetry"));
    ASSERT_NE(retry, nullptr);
    auto* splash = qobject_cast<SplashPage*>(navigator->top());
    ASSERT_NE(splash, nullptr);
    keychain->setFailing(false);
    retry->click();
    switchCatalogue(ja);
    EXPECT_EQ(splash->statusText(), ja.retrying());

    auto* registration = waitForTop<RegisterPage>();
    ASSERT_NE(registration, nullptr);
    auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    auto* shown = registration->findChild<QLabel*>(QStringLiteral("registerErrorText"));
    ASSERT_TRUE(field != nullptr && shown != nullptr);
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    switchCatalogue(ko);
    EXPECT_EQ(registration->errorText(), ko.nicknameLengthRule());
    EXPECT_EQ(shown->text(), ko.nicknameLengthRule());

    keychain->setFailing(true);
    field->setText(QStringLiteral("Robin"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !registration->isLoading(); }));
    const QString inKorean = shown->text();
    ASSERT_TRUE(inKorean.startsWith(ko.registrationFailed(QString()))) << inKorean.toStdString();
    const QString why = inKorean.mid(ko.registrationFailed(QString()).size());
    EXPECT_FALSE(why.isEmpty());
    switchCatalogue(ja);
    EXPECT_EQ(shown->text(), ja.registrationFailed(why));
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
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
    auto* field = navigator->top()->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "the registration screen";
    // The one field has the keyboard: its caret blinks, and nothing else runs.
    const QStringList caret{QStringLiteral("QWidgetLineControl of FilledTextField \"nicknameField\"")};
    EXPECT_EQ(armedTimers(&window), field->hasFocus() ? caret : QStringList()) << "the registration screen";

    QTest::keyClicks(field, QStringLiteral("Robin"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_NE(waitForTop<HomePage>(), nullptr);
    settled();
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "the home screen of an open account";
    EXPECT_EQ(armedTimers(&window), QStringList()) << "the home screen of an open account";
    CallService::setInstance(nullptr);
}

}  // namespace
