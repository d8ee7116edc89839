#pragma once

#include <QApplication>
#include <QWidget>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "pages/shell/shell_services.h"
#include "shell_fake_core.h"
#include "ui/lock_gate.h"
#include "ui/navigator.h"
#include "util/language_switch.h"

// What the root does after the stored language changed: the stored choice's catalogue becomes current
// and every widget takes its texts. For as long as the subscription lives.
[[nodiscard]] inline Subscription retranslateOnLanguageUpdate() {
    return listenGlobalEvents([](const GlobalEvent& event) {
        if (event.type == GlobalEventType::uiLanguageUpdate) {
            switchCatalogue(localizationsForLanguageSetting(getLanguage().value_or(QString()),
                                                            platformPreferredLocales()));
        }
    });
}

// A top-level window with a root navigator, the fake core installed and the shell's neighbours
// replaced by recorders. Restores everything when it ends.
class ShellWindowFixture {
public:
    ShellWindowFixture() : core(ShellFakeCore::install()), _saved(ShellServices::current()) {
        ShellServices& s = ShellServices::current();
        s.showSuccess = [this](QWidget*, const QString& t) { successes.append(t); };
        s.showError = [this](QWidget*, const QString& t) { errors.append(t); };
        s.showInfo = [this](QWidget*, const QString& t) { infos.append(t); };
        s.openExternal = [this](const QUrl& u) {
            opened.append(u);
            return true;
        };
        s.exitApp = [this](int code) { exitCodes.append(code); };
        window.resize(1200, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
    }
    // Process-wide state goes back as it was, so cases pass alone, together and repeated.
    ~ShellWindowFixture() {
        LockGate::lower();
        Global::setLockScreenShowing(false);
        ShellServices::current() = _saved;
    }

    void show(int width = 1200, int height = 800) {
        window.resize(width, height);
        navigator->setGeometry(window.rect());
        window.show();
        testing_support::drainEvents();
    }
    void resize(int width) {
        window.resize(width, window.height());
        navigator->setGeometry(window.rect());
        testing_support::drainEvents();
    }

    std::shared_ptr<ShellFakeCore> core;
    QWidget window;
    Navigator* navigator;
    QStringList successes, errors, infos;
    QList<QUrl> opened;
    QList<int> exitCodes;

private:
    ShellServices _saved;
};
