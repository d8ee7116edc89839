#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "bubble_samples.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/burn_registry.h"
#include "pages/chat/bubble/message_bubble.h"
#include "platform/fake_file_opener.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/top_capsule.h"
#include "util/toast.h"

// The core library behind the bridge for the bubble: a table of message details and answers to the
// asynchronous calls (code 0 unless a method is told to refuse), each in a later turn of the loop.
class BubbleFakeCore : public AnsweringFakeHandler {
public:
    QJsonObject detail;  // "storage.getMessageDetail"; empty: no data

    BubbleFakeCore() {
        onSync = [this](const QString& method, const QString&) {
            if (method == QLatin1String("storage.getMessageDetail")) {
                return detailReply();
            }
            return QJsonObject{{"code", 0}};
        };
    }
    // The detail is read both ways, as the core library answers every method in both call styles.
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        if (method == QLatin1String("storage.getMessageDetail")) {
            replies.insert(method, detailReply());
        }
        return AnsweringFakeHandler::callFuncAsync(method, arguments);
    }
    QJsonObject detailReply() const {
        QJsonObject reply{{"code", 0}, {"message", ""}};
        if (!detail.isEmpty()) {
            reply.insert(QStringLiteral("data"), detail);
        }
        return reply;
    }
};

// A window with a navigator and one bubble in it; the bubble's neighbours are recorders and its
// clock is fixed.
class BubbleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core = std::make_shared<BubbleFakeCore>();
        installHandler(core);
        saved = BubbleServices::current();
        BubbleServices& s = BubbleServices::current();
        now = QDateTime::fromMSecsSinceEpoch(1765800000000LL);  // a fixed local time
        s.now = [this] { return now; };
        s.fileExists = [this](const QString& id) { return existingFiles.contains(id); };
        s.openUrl = [this](const QUrl& u) {
            openedUrls.append(u);
            return true;
        };
        s.pushPage = [this](QWidget*, QWidget* page) {
            pushed.append(page->objectName());
            navigator->push(page);
        };
        s.openUserDetail = [this](QWidget*, const QString& id, const QString&) { openedUsers.append(id); };
        s.openForward = [this](QWidget*, const QList<Message>& m) { forwarded += m.size(); };
        s.saveToDownloads = [this](QWidget*, const QString& ext, const QString& id,
                                   const std::optional<QString>&) { saved_.append(id + ext); };
        s.doubleClickIntervalMs = 40;
        auto opener = std::make_unique<FakeFileOpener>();
        fileOpener = opener.get();
        FileOpener::setInstance(std::move(opener));
        Global::currentUserId = bubble_samples::kMe;
        BurnRegistry::resetForTest();
        window.resize(900, 700);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        page = new QWidget();
        navigator->push(page);
        bubble = new MessageBubble(page);
        window.show();
        window.activateWindow();
        testing_support::drainEvents();
    }
    void TearDown() override {
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
        BubbleServices::current() = saved;
        FileOpener::setInstance(nullptr);
    }

    MessageBubbleParams params(const Message& m) const {
        MessageBubbleParams p;
        p.message = m;
        p.isMe = m.senderId == bubble_samples::kMe;
        p.senderName = QStringLiteral("Sam");
        p.windowWidth = 900;
        return p;
    }
    void bind(const MessageBubbleParams& p, int width = 600) {
        bubble->setParams(p);
        bubble->setGeometry(0, 0, width, bubble->heightForWidth(width));
        bubble->show();
        testing_support::drainEvents();
    }
    // The content of the modal route on top, if any.
    template <typename W>
    W* topModal() const {
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            auto* route = qobject_cast<ModalRoute*>(entry);
            // A closed route is hidden at once and deleted a moment later.
            if (route != nullptr && !route->isHidden()) {
                if (auto* w = qobject_cast<W*>(route->content())) {
                    return w;
                }
                if (auto* w = route->content()->findChild<W*>()) {
                    return w;
                }
            }
        }
        return nullptr;
    }
    QString capsule() const { return currentTopCapsule() ? currentTopCapsule()->message() : QString(); }

    std::shared_ptr<BubbleFakeCore> core;
    BubbleServices saved;
    QDateTime now;
    QSet<QString> existingFiles;
    QList<QUrl> openedUrls;
    QStringList pushed, openedUsers, saved_;
    FakeFileOpener* fileOpener = nullptr;
    int forwarded = 0;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    MessageBubble* bubble = nullptr;
};
