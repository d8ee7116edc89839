#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "await_task.h"
#include "chat_fake_core.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "libso/kv_keys.h"
#include "pages/shell/shell_services.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

// A top-level window with a root navigator, the chat fake core installed, the current user set and
// the shell's capsules and navigation recorded. Restores everything when it ends.
class ChatWindowFixture {
public:
    ChatWindowFixture() : core(ChatFakeCore::install()), _saved(ShellServices::current()) {
        ShellServices& s = ShellServices::current();
        s.showSuccess = [this](QWidget*, const QString& t) { successes.append(t); };
        s.showError = [this](QWidget*, const QString& t) { errors.append(t); };
        s.showInfo = [this](QWidget*, const QString& t) { infos.append(t); };
        s.pushPage = [this](QWidget*, ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
            QWidget* page = make ? make() : nullptr;
            pushed.append(page);
            if (page) {
                navigator->push(page);
            }
            co_return QVariant();
        };
        User me;
        me.userId = QStringLiteral("me");
        me.nickname = QStringLiteral("Myself");
        Global::setCurrentUser(me);
        window.resize(480, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // A page under the chat, as the home screen would be: the chat can be popped.
        navigator->push(new QWidget());
    }
    ~ChatWindowFixture() {
        delete navigator;
        // Every reply this core still owes is answered before the case ends: a closing group chat
        // unsubscribes, a send or a preview may still be on its way, and held replies wait for release().
        // A caller left waiting past the end of the process is a coroutine nobody ever frees, and in one
        // process its late reply would land in the next case.
        core->hold = false;
        core->release();
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 5000);
        ShellServices::current() = _saved;
        Global::setCurrentUser(std::nullopt);
    }

    void show(int width = 480, int height = 800) {
        window.resize(width, height);
        navigator->setGeometry(window.rect());
        window.show();
        testing_support::drainEvents();
    }
    // Pops the top page and waits until the navigator released it.
    template <typename Page>
    void close(Page*& page) {
        QPointer<QWidget> gone(page);
        navigator->pop();
        testing_support::spinUntil([&] { return gone.isNull(); });
        page = nullptr;
    }
    // Presses the dialog or sheet button with this object name.
    bool press(const QString& name) {
        const auto entries = Overlay::of(&window)->entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (auto* b = (*it)->findChild<QAbstractButton*>(name)) {
                b->click();
                testing_support::drainEvents();
                return true;
            }
            if (auto* w = (*it)->findChild<QWidget*>(name)) {
                QMetaObject::invokeMethod(w, "tapped");
                testing_support::drainEvents();
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<ChatFakeCore> core;
    QWidget window;
    Navigator* navigator;
    QStringList successes, errors, infos;
    QList<QWidget*> pushed;

private:
    ShellServices _saved;
};
