// Renders the security screens with a fake host into PNG files, in both themes and both layouts, for
// looking at them: security_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QTest>

#include "await_task.h"
#include "fake_service_host.h"
#include "pages/security/account_security_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/pin_biometric_page.h"
#include "services/auth_service.h"
#include "theme/theme.h"
#include "ui/navigator.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

struct Window {
    QWidget window;
    Navigator* navigator;
    explicit Window(QSize size) {
        window.resize(size);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
    }
    void save(const QString& dir, const QString& name) {
        drainEvents();
        QTest::qWait(450);  // dialogs and sheets finish entering
        window.grab().save(dir + "/" + name + ".png");
    }
};

void clickNamed(QWidget* root, const char* name) {
    if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(name))) {
        QTest::mouseClick(w, Qt::LeftButton);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/security_gallery");
    QDir().mkpath(dir);
    auto fake = std::make_unique<FakeServiceHost>();
    FakeServiceHost* host = fake.get();
    ServiceHost::setInstance(std::move(fake));

    const QList<std::pair<QString, QSize>> layouts = {{QStringLiteral("narrow"), QSize(420, 780)},
                                                      {QStringLiteral("wide"), QSize(1100, 720)}};
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (const auto& [layout, size] : layouts) {
            const QString suffix = "_" + layout + (dark ? "_dark" : "_light");
            host->account.clear();
            host->secrets.clear();
            host->secretStoreFails = false;
            AuthService::resetForTest();
            {
                Window w(size);
                auto* page = new PinBiometricPage();
                w.navigator->push(page);
                spinUntil([&] { return true; }, 50);
                w.save(dir, "pin_settings_none" + suffix);
                await(page->setPin({QStringLiteral("123456"), QStringLiteral("123456")}));
                await(page->setDuressPin({QStringLiteral("999999"), QStringLiteral("999999")}));
                await(page->setAutoLockMinutes(45));
                await(page->loadSecurityState());
                w.save(dir, "pin_settings_set" + suffix);
                clickNamed(page, "changePinRow");
                w.save(dir, "pin_dialog_change" + suffix);
            }
            {
                Window w(size);
                auto* page = new PinBiometricPage();
                w.navigator->push(page);
                await(page->loadSecurityState());
                clickNamed(page, "autoLockRow");
                w.save(dir, "duration_sheet" + suffix);
            }
            {
                Window w(size);
                w.navigator->push(new AccountSecurityPage());
                w.save(dir, "account_security" + suffix);
                clickNamed(w.navigator->top(), "deleteAccountRow");
                w.save(dir, "delete_dialog" + suffix);
            }
            {
                Window w(size);
                w.navigator->push(new QWidget());
                auto* lock = new LockScreenPage(false);
                w.navigator->push(lock, RouteOptions{RouteTransition::None, true});
                spinUntil([&] { return lock->hasPin(); });
                lock->addDigit(1);
                lock->addDigit(2);
                w.save(dir, "lock_screen" + suffix);
            }
            {
                AuthService::resetForTest();
                host->secretStoreFails = true;
                Window w(size);
                w.navigator->push(new QWidget());
                auto* lock = new LockScreenPage(true);
                w.navigator->push(lock, RouteOptions{RouteTransition::None, true});
                spinUntil([&] { return lock->initializationFailed(); });
                w.save(dir, "lock_screen_failed" + suffix);
            }
        }
    }
    ServiceHost::setInstance(nullptr);
    return 0;
}
