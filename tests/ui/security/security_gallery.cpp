// Renders the security screens with a fake host into PNG files, in both themes and both layouts, for
// looking at them: security_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "fake_service_host.h"
#include "libso/handler.h"
#include "pages/security/account_security_page.h"
#include "pages/security/advanced_mnemonic_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/pin_biometric_page.h"
#include "platform/file_picker.h"
#include "services/auth_service.h"
#include "theme/theme.h"
#include "ui/navigator.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A top-level widget with a Navigator over all of it, shown as soon as it is built; the navigator
// is the window's child and goes with it at the end of each block.
struct Window {
    QWidget window;
    Navigator* navigator;
    explicit Window(QSize size) {
        window.resize(size);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
    }
    // Grabs the window into dir/name.png once posted events have run and the 450 ms wait has
    // passed.
    void save(const QString& dir, const QString& name) {
        drainEvents();
        QTest::qWait(450);  // dialogs and sheets finish entering
        window.grab().save(dir + "/" + name + ".png");
    }
};

// Clicks the centre of the first descendant with that object name; a missing widget is skipped, so
// the gallery goes on with that screen left in its state before the click.
void clickNamed(QWidget* root, const char* name) {
    if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(name))) {
        QTest::mouseClick(w, Qt::LeftButton);
    }
}

// Twelve words, used both as the stored recovery phrase and as the words typed into the restore
// screen.
const char kPhrase[] = "abandon ability able about above absent absorb abstract absurd abuse access accident";

// Answers the phrase, the sizes and a hint; every backup succeeds.
std::shared_ptr<AnsweringFakeHandler> recoveryCore(bool phraseStored) {
    auto core = std::make_shared<AnsweringFakeHandler>();
    // Synchronous calls: storage.getMnemonic gives kPhrase, or an empty string when phraseStored
    // is false; storage.backupSize gives fixed byte counts; every other method gives code 0.
    core->onSync = [phraseStored](const QString& method, const QString&) {
        if (method == QLatin1String("storage.getMnemonic")) {
            return QJsonObject{
                {"code", 0},
                {"data", QJsonObject{{"mnemonic", phraseStored ? QString::fromLatin1(kPhrase) : QString()}}}};
        }
        if (method == QLatin1String("storage.backupSize")) {
            return QJsonObject{
                {"code", 0}, {"data", QJsonObject{{"total_bytes", 48234496}, {"no_attach_bytes", 3355443}}}};
        }
        return QJsonObject{{"code", 0}};
    };
    // Asynchronous answer for the restore screen's hint, taken from the handler's replies table.
    core->replies["public.getBackupHint"] =
        QJsonObject{{"code", 0}, {"data", QJsonObject{{"hint", "the first street"}}}};
    return core;
}

// Every file pick answers the same archive name and path; image and video picks answer nothing.
class GalleryPicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile() override {
        co_return PickedFile{QStringLiteral("corvane_backup_20261215_101500.cva"),
                             QStringLiteral("/home/me/Downloads/corvane_backup_20261215_101500.cva")};
    }
    QCoro::Task<QStringList> pickImages() override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, because the platform is chosen then; offscreen lets the
    // gallery run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/security_gallery");
    QDir().mkpath(dir);
    auto fake = std::make_unique<FakeServiceHost>();
    // ServiceHost owns the fake; this raw pointer is kept to change the fake's state between
    // screens.
    FakeServiceHost* host = fake.get();
    ServiceHost::setInstance(std::move(fake));

    const QList<std::pair<QString, QSize>> layouts = {{QStringLiteral("narrow"), QSize(420, 780)},
                                                      {QStringLiteral("wide"), QSize(1100, 720)}};
    // Themes outside, layouts inside: four passes, each named by a suffix such as "_narrow_dark".
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (const auto& [layout, size] : layouts) {
            const QString suffix = "_" + layout + (dark ? "_dark" : "_light");
            // Clears what the last pass left (account values, secrets, a failing store, the auth
            // state), so "pin_settings_none" is shot with no PIN again.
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
                // Sets a PIN, a duress PIN and a 45-minute auto-lock, then reloads the page's
                // state so the rows show them.
                await(page->setPin({QStringLiteral("123456"), QStringLiteral("123456")}));
                await(page->setDuressPin({QStringLiteral("999999"), QStringLiteral("999999")}));
                await(page->setAutoLockMinutes(45));
                await(page->loadSecurityState());
                w.save(dir, "pin_settings_set" + suffix);
                clickNamed(page, "changePinRow");
                w.save(dir, "pin_dialog_change" + suffix);
                // Two fields typed, the third empty: the typed ones keep their labels on the outline.
                for (int i = 0; i < 2; ++i) {
                    if (auto* f = w.window.findChild<QLineEdit*>(QStringLiteral("pinField%1").arg(i))) {
                        QTest::keyClicks(f, QStringLiteral("1234"));
                    }
                }
                w.save(dir, "pin_dialog_change_typed" + suffix);
                // Tab on to the filled button: the keyboard's ring shows where Return goes.
                for (int i = 0; i < 6; ++i) {
                    QWidget* at = w.window.focusWidget();
                    if (at == nullptr || at->objectName() == QLatin1String("pinDialogConfirm")) {
                        break;
                    }
                    QTest::keyClick(at, Qt::Key_Tab);
                }
                w.save(dir, "pin_dialog_tab_to_confirm" + suffix);
            }
            {
                // Caught while the PIN key is being read: the dialog is busy.
                Window w(size);
                auto* page = new PinBiometricPage();
                w.navigator->push(page);
                await(page->loadSecurityState());
                clickNamed(page, "setPinRow");
                drainEvents();
                QTest::qWait(450);
                for (int i = 0; i < 2; ++i) {
                    if (auto* f = w.window.findChild<QLineEdit*>(QStringLiteral("pinField%1").arg(i))) {
                        QTest::keyClicks(f, QStringLiteral("123456"));
                    }
                }
                // The host's secret calls are delayed and then fail, and AuthService is reset so
                // the confirm has to read the key again; the dialog stays busy while that read is
                // pending.
                host->secretDelay = true;
                host->secretStoreFails = true;
                AuthService::resetForTest();
                clickNamed(&w.window, "pinDialogConfirm");
                // Grabbed at once, without save()'s drain and wait, so the busy state is shot
                // before the delayed answer lands.
                w.window.grab().save(dir + "/pin_dialog_busy" + suffix + ".png");
                drainEvents();
                // Both flags go back off so the following blocks have a working store.
                host->secretDelay = false;
                host->secretStoreFails = false;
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
                // "ZERO" goes into the delete dialog's zeroField before the shot.
                if (auto* zero = w.window.findChild<QLineEdit*>(QStringLiteral("zeroField"))) {
                    QTest::keyClicks(zero, QStringLiteral("ZERO"));
                }
                w.save(dir, "delete_dialog" + suffix);
            }
            {
                // The purge notice while the core's wipe has not answered.
                host->suspendCalls = true;
                // Calls are suspended and the wipe's reply is removed, so the wipe stays pending;
                // its task is kept in wipe while the purge notice is grabbed.
                host->replies.remove(QStringLiteral("dangerous.nukeLocalData"));
                Window w(size);
                auto* page = new AccountSecurityPage();
                w.navigator->push(page);
                auto wipe = page->deleteLocalData();
                w.save(dir, "purging" + suffix);
                host->suspendCalls = false;
            }
            {
                Window w(size);
                w.navigator->push(new QWidget());
                auto* lock = new LockScreenPage(false);
                // Pushed with no transition over a blank page; once hasPin() is true, two digits
                // are entered.
                w.navigator->push(lock, RouteOptions{RouteTransition::None, true});
                spinUntil([&] { return lock->hasPin(); });
                lock->addDigit(1);
                lock->addDigit(2);
                w.save(dir, "lock_screen" + suffix);
                // The navigator has no layout to follow the window, so its geometry is set again
                // by hand after the resize.
                w.window.resize(size.width(), 420);
                w.navigator->setGeometry(w.window.rect());
                w.save(dir, "lock_screen_short" + suffix);
            }
            {
                // Each recovery block installs a fresh core, here one with the phrase stored.
                installHandler(recoveryCore(true));
                Window w(size);
                auto* page = new MnemonicPage();
                w.navigator->push(page);
                w.save(dir, "phrase_hidden" + suffix);
                // Reveals the phrase for the second shot, then the delete button opens its dialog.
                page->toggleReveal();
                w.save(dir, "phrase_revealed" + suffix);
                clickNamed(page, "deleteRecoveryPhrase");
                w.save(dir, "phrase_delete_dialog" + suffix);
            }
            {
                // A core whose stored phrase is the empty string, for the screen shown once the
                // phrase is gone.
                installHandler(recoveryCore(false));
                Window w(size);
                w.navigator->push(new MnemonicPage());
                w.save(dir, "phrase_deleted" + suffix);
            }
            {
                installHandler(recoveryCore(true));
                // The gallery picker serves the restore screen's file pick and is removed at the
                // end of the block so later screens get no picked file.
                FilePicker::setInstance(std::make_unique<GalleryPicker>());
                Window w(size);
                auto* page = new AdvancedMnemonicPage();
                w.navigator->push(page);
                w.save(dir, "restore_empty" + suffix);
                // The phrase split at spaces gives the twelve words for the word fields.
                page->setWordTexts(QString::fromLatin1(kPhrase).split(' '));
                await(page->_pickFile());
                // The picked archive makes the screen load its hint, answered by the core's
                // getBackupHint reply; the spin waits up to 2000 ms for it.
                spinUntil([&] { return !page->isLoadingHint(); }, 2000);
                page->setPassword(QStringLiteral("secret"));
                w.save(dir, "restore_archive" + suffix);
                // Grid mode off, saved as restore_paste.
                page->setGridMode(false);
                w.save(dir, "restore_paste" + suffix);
                FilePicker::setInstance(nullptr);
            }
            {
                installHandler(recoveryCore(true));
                // The fake host's downloads folder, given a fixed value before the backup screen
                // opens.
                host->downloads = QStringLiteral("/home/me/Downloads");
                Window w(size);
                auto* page = new BackupSetupPage();
                w.navigator->push(page);
                w.save(dir, "backup_setup" + suffix);
                // Fills the passwords and the hint, then starts the backup; the core answers every
                // call with code 0, so the shot shows the finished state.
                page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("street"));
                clickNamed(page, "startBackup");
                w.save(dir, "backup_done" + suffix);
            }
            {
                installHandler(recoveryCore(false));
                Window w(size);
                auto* page = new BackupSetupPage();
                w.navigator->push(page);
                w.save(dir, "backup_phrase_gone" + suffix);
                // The handler is removed after the last phrase screen, before the lock screen's
                // failure is shot.
                installHandler(nullptr);
            }
            {
                AuthService::resetForTest();
                // With AuthService reset and the store failing, the closable lock cannot read its
                // PIN key; the flag stays set until the next pass clears it.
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
    // The fake host is released before the application ends.
    ServiceHost::setInstance(nullptr);
    return 0;
}
