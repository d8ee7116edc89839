#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "orlimo_app.h"
#include "pages/shell/home_page.h"
#include "pages/shell/register_page.h"
#include "pages/shell/shell_services.h"
#include "pages/shell/splash_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

// Points the client at the stand-in core library (CORVANE_CORE_PATH, from the build) with its private
// data, cache, config and relay directories under `home`, installs the platform fakes with `keychain`
// for the desktop's keyring and opens the library.
inline void openRealCore(const QString& home, std::shared_ptr<MemorySecureKeyStore> keychain) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVANE_RELAY_DIR"}) {
        qputenv(name, (home + "/" + name).toUtf8());
    }
    qputenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_PATH);
    PlatformServices services = PlatformServices::fakes();
    services.secureKeyStore = std::move(keychain);
    PlatformServices::install(services);
    installHandler(NativeHandler::open(NativeHandler::defaultLibraryPath()));
    Global::socketInfo = testing_support::await(handler().initPublic());
}

// The real root window on its first route (the splash), bound to the bridge, 1200 × 800 and shown;
// `hooks` adds what the application's own start gives it (the pause's end of the unlocked session).
inline std::unique_ptr<OrlimoApp> showRealRoot(OrlimoApp::Hooks hooks = {}) {
    hooks.firstRoute = &SplashPage::firstRoute;
    auto root = std::make_unique<OrlimoApp>(std::move(hooks));
    installUiBridgeBindings(root.get());
    root->resize(1200, 800);
    root->show();
    return root;
}

// The widget of type W (named `name`, when given) under `root` that is shown, waiting for one to be;
// null after the wait.
template <typename W>
W* findShown(QWidget* root, const char* name = nullptr) {
    W* found = nullptr;
    testing_support::spinUntil([&] {
        for (W* w : root->findChildren<W*>(name ? QString::fromLatin1(name) : QString())) {
            if (w->isVisibleTo(root->window())) {
                found = w;
            }
        }
        return found != nullptr;
    });
    return found;
}

// The real client's shell against the stand-in core library (CORVANE_CORE_PATH, from the build):
// private data, cache and relay directories, an in-memory keychain and a window with a root navigator. Each
// test runs in a process of its own, so the core library opens once per test.
class RealCoreShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keychain = std::make_shared<MemorySecureKeyStore>();
        openRealCore(dir.path(), keychain);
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
        // The screens close first, as they would in use (a group chat unsubscribes as it goes); then the
        // calls they sent without waiting (the burn clean-up, that unsubscribe) finish before the process
        // ends, so no caller is left suspended with nobody to resume or free it.
        delete navigator;
        navigator = nullptr;
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; });
        ShellServices::current() = saved;
    }

    void startSplash() { navigator->push(new SplashPage()); }
    template <typename Page>
    Page* waitForTop() {
        Page* page = nullptr;
        testing_support::spinUntil([&] { return (page = qobject_cast<Page*>(navigator->top())) != nullptr; });
        return page;
    }
    // A first start: the splash, the registration screen with the nickname typed in, then home.
    HomePage* registerThroughTheScreens(const QString& nickname) {
        startSplash();
        auto* registration = waitForTop<RegisterPage>();
        if (registration == nullptr) {
            return nullptr;
        }
        auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
        if (field == nullptr) {
            return nullptr;
        }
        QTest::keyClicks(field, nickname);
        QTest::keyClick(field, Qt::Key_Return);
        return waitForTop<HomePage>();
    }
    // The widget of type W named `name` in an entry of the window's overlay (a dialog, a sheet),
    // waiting for one to be there; null after the wait.
    template <typename W>
    W* inDialog(const QString& name) {
        W* found = nullptr;
        testing_support::spinUntil([&] {
            for (QWidget* entry : Overlay::of(&window)->entries()) {
                if (auto* w = entry->findChild<W*>(name)) {
                    found = w;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    QAbstractButton* dialogButton(const QString& name) { return inDialog<QAbstractButton>(name); }

    // Screens that open others through the shell push them on this test's navigator.
    void pushPagesOnTheNavigator() {
        ShellServices::current().pushPage = [this](QWidget*,
                                                   ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
            QWidget* page = make ? make() : nullptr;
            if (page == nullptr) {
                co_return QVariant();
            }
            co_return co_await navigator->push(page);
        };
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
