#pragma once

#include <QTest>
#include <QWidget>

#include "await_task.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "polls_fake_core.h"
#include "ui/navigator.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/polls/poll_services.h"

// A shown window with a root navigator over the polls fake core, the current user "u-me" and a fixed
// wall clock the test may move. Restores the poll services when it ends.
class PollTestWindow {
public:
    explicit PollTestWindow(const QString& me = QStringLiteral("u-me"))
        : core(PollsFakeCore::install()), _saved(PollServices::current()) {
        Global::currentUserId = me;
        PollServices::current().nowMs = [this] { return now; };
        PollServices::current().openDetail = [this](QWidget*, const QString& s, const QString& p) {
            openedDetails.append(s + ":" + p);
        };
        PollServices::current().openUser = [this](QWidget*, const QString& id, const QString&) {
            openedUsers.append(id);
        };
        window.resize(480, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        navigator->push(new QWidget());
        window.show();
    }
    ~PollTestWindow() {
        // A card may still wait for a reply the case did not look at; a caller left waiting past the
        // end of the case is a coroutine nobody ever frees.
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 5000);
        delete navigator;
        PollServices::current() = _saved;
    }
    void settle() {
        testing_support::drainEvents();
        testing_support::spinUntil([this] { return !navigator->isAnimating(); }, 3000);
        testing_support::drainEventsAndWorkers();
    }
    QString capsule() const {
        TopCapsule* c = currentTopCapsule();
        return c ? c->message() : QString();
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        for (T* w : window.findChildren<T*>(name)) {
            if (w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    std::shared_ptr<PollsFakeCore> core;
    qint64 now = 1'800'000'000'000;
    QWidget window;
    Navigator* navigator;
    QStringList openedDetails;
    QStringList openedUsers;

private:
    PollServices _saved;
};
