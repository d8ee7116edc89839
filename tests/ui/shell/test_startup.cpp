#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "models/user.h"
#include "pages/home_page.h"
#include "pages/register_page.h"
#include "pages/shell_services.h"
#include "pages/splash_page.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::spinUntil;

namespace {

// A first start of the real client's shell against the stand-in core library: private data, cache
// and relay directories, an in-memory keychain and a window with a root navigator. Each test runs in
// a process of its own, so the core library opens once per test.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVANE_RELAY_DIR"}) {
            qputenv(name, (dir.path() + "/" + name).toUtf8());
        }
        qputenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_PATH);
        PlatformServices services = PlatformServices::fakes();
        keychain = std::make_shared<MemorySecureKeyStore>();
        services.secureKeyStore = keychain;
        PlatformServices::install(services);
        installHandler(NativeHandler::open(NativeHandler::defaultLibraryPath()));
        Global::socketInfo = testing_support::await(handler().initPublic());
        // The root hands asynchronous replies to the pending table; here the test does.
        replies = listenGlobalEvents([](const GlobalEvent& e) {
            if (e.type == GlobalEventType::apiResponse) {
                HandlerAsync::handleResponse(e.map());
            }
        });
        saved = ShellServices::current();
        ShellServices::current().startNotifications = [this]() -> QCoro::Task<> {
            ++notificationStarts;
            co_return;
        };
        ShellServices::current().startCallService = [this]() -> QCoro::Task<> {
            ++callStarts;
            co_return;
        };
        SplashPage::resetStartedServicesForTest();
        window.resize(1200, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
    }
    void TearDown() override {
        // Calls the screens sent without waiting (the burn clean-up) finish before the process ends.
        spinUntil([] { return HandlerAsync::pendingCount() == 0; });
        ShellServices::current() = saved;
    }

    void startSplash() { navigator->push(new SplashPage()); }
    template <typename Page>
    Page* waitForTop() {
        Page* page = nullptr;
        spinUntil([&] { return (page = qobject_cast<Page*>(navigator->top())) != nullptr; });
        return page;
    }
    QAbstractButton* dialogButton(const QString& name) {
        QAbstractButton* found = nullptr;
        spinUntil([&] {
            for (QWidget* entry : Overlay::of(&window)->entries()) {
                if (auto* b = entry->findChild<QAbstractButton*>(name)) {
                    found = b;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    QTemporaryDir dir;
    std::shared_ptr<MemorySecureKeyStore> keychain;
    Subscription replies;
    ShellServices saved;
    int notificationStarts = 0;
    int callStarts = 0;
    QWidget window;
    Navigator* navigator = nullptr;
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

}  // namespace
