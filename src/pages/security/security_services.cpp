#include "pages/security/security_services.h"

#include "pages/security/account_security_page.h"
#include "pages/security/advanced_mnemonic_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/shell/shell_services.h"
#include "pages/shell/splash_page.h"
#include "services/local_data_wipe.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

namespace {

// Every route of the window's outermost navigator goes, the lock screen included, and so does whatever
// the window's overlay holds (the purge notice, a dialog or sheet still open, a bar): a new splash
// screen is the only thing left and starts the application again.
void restartFromSplash(QWidget* window) {
    Navigator* root = Navigator::rootOf(window);
    if (root == nullptr) {
        return;
    }
    if (Overlay* overlay = Overlay::of(window)) {
        for (QWidget* entry : overlay->entries()) {
            overlay->remove(entry);
        }
    }
    if (QWidget* top = root->top()) {
        root->unseal(top);
    }
    root->popUntilFirst();
    root->replace(new SplashPage());
}

}  // namespace

void installSecurityServices() {
    ShellServices& s = ShellServices::current();
    s.lockScreen = []() -> QWidget* { return new LockScreenPage(false); };
    s.accountRecoveryPage = []() -> QWidget* { return new AdvancedMnemonicPage(); };
    s.accountSecurityPage = []() -> QWidget* { return new AccountSecurityPage(); };
    LocalDataWipe::restart = &restartFromSplash;
}
