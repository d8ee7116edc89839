#pragma once

// The chat the keyboard tests type into: a private chat on the fake core, in its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "chat_window.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/media/full_screen_gallery_page.h"
#include "transitions.h"
#include "ui/overlay.h"
#include "util/local_paths.h"
#include "widgets/media/asset_image_widget.h"

inline constexpr qint64 kNewest = 1'700'000'000'000;

// A private chat of a few rows that all fit on the screen: the peer's texts, a downloaded picture and
// a text of the user's own young enough to be edited. The chat's own pages (forwarding) are installed.
class ChatKeyboardTest : public ::testing::Test, public ChatWindowFixture {
protected:
    ChatKeyboardTest() : _savedBubbles(BubbleServices::current()) {}
    void SetUp() override {
        support = dir.path() + "/support";
        setAccountDirsSource([] { return support; }, [] { return QStringLiteral("me"); });
        installChatPages(ShellServices::current());
        BubbleServices::current().now = [] { return QDateTime::fromMSecsSinceEpoch(kNewest + 30'000); };
        BubbleServices::current().fileExists = [](const QString&) { return true; };
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        QList<Message> history;  // newest first
        Message failed = makeMessage("peer", "me", "failed", kNewest - 10'000, QStringLiteral("lost words"));
        failed.status = QStringLiteral("failed");
        history << makeMessage("peer", "me", "own", kNewest, QStringLiteral("my words")) << failed
                << makePicture("peer", "peer", "pic", kNewest - 60'000, QStringLiteral("f-pic"))
                << makeMessage("peer", "peer", "said", kNewest - 120'000, QStringLiteral("their words"));
        core->store.insert("peer", history);
    }
    void TearDown() override {
        setAccountDirsSource(nullptr, nullptr);
        BubbleServices::current() = _savedBubbles;
    }

    void open(int height = 900) {
        page = new PrivateChatPage("peer", "Pat");
        navigator->push(page);
        show(480, height);
        testing_support::spinUntil([&] { return page->peerInfo().has_value(); });
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        testing_support::drainEvents();
    }
    ComposerField* field() const { return page->composer()->field(); }
    MessageBubble* bubble(const QString& sender, const QString& id) const {
        const int at = page->timeline().indexOf(sender, id);
        return at >= 0 ? page->listView()->bubbleAt(at) : nullptr;
    }
    // A click where the user makes it: through the window, at a point of `w`.
    void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(window.windowHandle(), button, {}, w->mapTo(&window, at));
    }
    void click(QWidget* w) { click(w, w->rect().center()); }
    // Keys go where the keyboard is: the focused widget, else the window.
    QWidget* keyboard() const {
        QWidget* at = QApplication::focusWidget();
        return at != nullptr ? at : const_cast<QWidget*>(&window);
    }
    void key(Qt::Key k) { QTest::keyClick(keyboard(), k); }
    // Each letter where the keyboard is when it is typed, as a user's keys arrive.
    void typeAtKeyboard(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(keyboard(), c.toLatin1());
        }
    }
    // The user's way into the composer: a click in it.
    void focusComposer() {
        click(field()->viewport(), QPoint(20, 10));
        ASSERT_EQ(QApplication::focusWidget(), field());
    }
    QWidget* visibleEntry() const {
        for (QWidget* e : Overlay::of(&window)->entries()) {
            if (e->isVisible()) {
                return e;
            }
        }
        return nullptr;
    }
    template <typename Content>
    Content* openedContent() {
        Content* found = nullptr;
        testing_support::spinUntil([&] {
            QWidget* entry = visibleEntry();
            found = entry ? entry->findChild<Content*>() : nullptr;
            return found != nullptr && found->isVisible() && !testing_support::transitionsRunning(&window);
        });
        testing_support::drainEvents();
        return found;
    }
    // The bubble's menu, opened by a right click on it.
    MessageMenu* menuOf(const QString& sender, const QString& id) {
        MessageBubble* b = bubble(sender, id);
        EXPECT_NE(b, nullptr) << id.toStdString();
        if (b == nullptr) {
            return nullptr;
        }
        click(b, b->geometryNow().content.center(), Qt::RightButton);
        return openedContent<MessageMenu>();
    }
    // The bubble's menu, opened as a single click opens it once the double-click wait is over, with the
    // keyboard in the composer before.
    MessageMenu* menuByClick(const QString& sender, const QString& id) {
        focusComposer();
        MessageBubble* b = bubble(sender, id);
        EXPECT_NE(b, nullptr) << id.toStdString();
        if (b == nullptr) {
            return nullptr;
        }
        click(b, b->geometryNow().content.center());
        return openedContent<MessageMenu>();
    }
    void chooseRow(MessageMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr);
        for (SheetRow* row : menu->rowWidgets()) {
            if (row->text() == text) {
                click(row);
                return;
            }
        }
        FAIL() << "no row " << text.toStdString();
    }
    // The downloaded picture, opened full screen by a click on it.
    void openPicture() {
        MessageBubble* b = bubble("peer", "pic");
        ASSERT_NE(b, nullptr);
        auto* view = b->findChild<AssetImageWidget*>();
        ASSERT_TRUE(testing_support::spinUntil(
            [&] { return view && view->look() == AssetImageWidget::Look::Picture; }));
        click(b, b->geometryNow().content.center());
        ASSERT_TRUE(testing_support::spinUntil(
            [&] { return qobject_cast<FullScreenGalleryPage*>(navigator->top()); }));
    }
    // Nothing over the chat any more: no menu, sheet, dialog or page, and no page on its way out.
    bool settled() const {
        return QApplication::activePopupWidget() == nullptr && visibleEntry() == nullptr &&
               navigator->top() == page && page->isVisible() && !testing_support::transitionsRunning(&window);
    }
    const char* keyboardName() const {
        QWidget* at = QApplication::focusWidget();
        return at ? at->metaObject()->className() : "nothing";
    }

    QTemporaryDir dir;
    static inline QString support;
    PrivateChatPage* page = nullptr;

private:
    BubbleServices _savedBubbles;
};
