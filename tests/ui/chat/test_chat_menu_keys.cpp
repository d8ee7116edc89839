// The chat's menus by the keyboard: the bubble's menu marks the row the keyboard is on and the arrows
// move the mark, below the window's edge too; a letter typed in a menu lands in the composer; a message
// is reached, marked and its menu opened from the keyboard alone; the pointer and the keys move one
// mark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

#include "chat_keyboard_fixture.h"
#include "l10n/current_localizations.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "ring_pixels.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// The place of `w` in the window.
QRect inWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint()), w->size());
}

}  // namespace

// The bubble's menu, opened by a click after the double-click wait, puts the keyboard on its first row
// with the mark showing; each arrow moves the mark, and a row below the window's edge is scrolled into
// view when the mark reaches it.
TEST_F(ChatKeyboardTest, TheBubblesMenuMarksEachRowTheArrowsReachEvenBelowTheWindowsEdge) {
    open(380);
    MessageMenu* menu = menuByClick("me", "own");
    ASSERT_NE(menu, nullptr);
    const QList<SheetRow*> rows = menu->rowWidgets();
    ASSERT_FALSE(window.rect().contains(inWindow(rows.last(), &window))) << "every row fits: no edge to pass";
    const QColor ring = Theme::of(menu).focusRing.color;
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->text().toStdString());
        ASSERT_EQ(QApplication::focusWidget(), rows[i]) << keyboardName();
        EXPECT_TRUE(FocusRing::shown(rows[i]));
        drainEvents();
        const QRect at = inWindow(rows[i], &window);
        EXPECT_TRUE(window.rect().contains(at)) << "the marked row is out of sight";
        const QImage shot = window.grab().toImage();
        EXPECT_TRUE(testing_support::ringSides(shot, at, ring).whole()) << "the row is not marked";
        if (i > 0) {
            const QRect before = inWindow(rows[i - 1], &window);
            EXPECT_FALSE(testing_support::ringIn(shot, before.adjusted(0, 4, 0, -4), ring)) << "two marks";
        }
        key(Qt::Key_Down);
    }
    EXPECT_EQ(QApplication::focusWidget(), rows.last()) << "the mark stays on the last row";
    key(Qt::Key_Home);
    key(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), menu->emojiWidgets().first()) << "up from the first row";
    EXPECT_TRUE(FocusRing::shown(menu->emojiWidgets().first()));
}

// A letter typed while a menu is open was meant for the composer: the menu closes unanswered and the
// letter lands there.
TEST_F(ChatKeyboardTest, ALetterTypedInAMenuClosesItAndLandsInTheComposer) {
    open();
    struct Case {
        const char* name;
        std::function<void()> openMenu;
    };
    const std::vector<Case> cases = {
        {"the bubble's menu", [&] { menuOf("peer", "said"); }},
        {"the header's menu",
         [&] {
             click(page->findChild<QWidget*>(QStringLiteral("moreOptions")));
             openedContent<QWidget>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusComposer();
        field()->clear();
        c.openMenu();
        ASSERT_NE(visibleEntry(), nullptr);
        typeAtKeyboard("ok");
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
        EXPECT_EQ(QApplication::focusWidget(), field()) << keyboardName();
        EXPECT_EQ(field()->toPlainText(), "ok");
    }
}

// Without the mouse: Backtab from the composer reaches the messages, the newest marked; the arrows go
// to older ones, each marked; Shift+F10 or the menu key opens that message's menu, and its rows reply,
// react and forward.
TEST_F(ChatKeyboardTest, TheKeyboardAloneRepliesReactsAndForwards) {
    open();
    const auto toMessages = [&] {
        focusComposer();
        for (int i = 0; i < 12 && QApplication::focusWidget() != page->listView(); ++i) {
            key(Qt::Key_Backtab);
        }
        ASSERT_EQ(QApplication::focusWidget(), page->listView()) << keyboardName();
        EXPECT_TRUE(FocusRing::shown(page->listView()));
    };
    // The message whose bubble the mark goes round as the window shows it now: none, or several, is "".
    const auto marked = [&]() -> QString {
        drainEvents();
        const QImage shot = window.grab().toImage();
        QStringList found;
        for (const auto& [sender, id] :
             {std::pair{"me", "own"}, {"me", "failed"}, {"peer", "pic"}, {"peer", "said"}}) {
            if (MessageBubble* b = bubble(sender, id)) {
                const QRect box(b->mapTo(&window, b->geometryNow().bubble.topLeft()),
                                b->geometryNow().bubble.size());
                if (testing_support::ringSides(shot, box.adjusted(-4, -4, 4, 4),
                                               Theme::of(page).focusRing.color)
                        .whole()) {
                    found.append(id);
                }
            }
        }
        return found.size() == 1 ? found.first() : QString();
    };
    // Up to "their words", each message marked on the way.
    const auto toTheirWords = [&] {
        ASSERT_EQ(marked(), "own");
        for (const char* id : {"failed", "pic", "said"}) {
            key(Qt::Key_Up);
            EXPECT_EQ(marked(), id) << "the current message is not marked alone";
        }
    };
    const auto rowTo = [&](const QString& text) {
        auto* menu = openedContent<MessageMenu>();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < 12; ++i) {
            auto* row = qobject_cast<SheetRow*>(QApplication::focusWidget());
            ASSERT_NE(row, nullptr) << keyboardName();
            ASSERT_TRUE(FocusRing::shown(row));
            if (row->text() == text) {
                key(Qt::Key_Return);
                return;
            }
            key(Qt::Key_Down);
        }
        FAIL() << "no row " << text.toStdString();
    };

    toMessages();
    toTheirWords();
    QTest::keyClick(keyboard(), Qt::Key_F10, Qt::ShiftModifier);
    rowTo(l10n().reply());
    ASSERT_TRUE(spinUntil([&] { return page->replyBar()->isVisible() && settled(); }));
    ASSERT_EQ(QApplication::focusWidget(), field()) << keyboardName();
    typeAtKeyboard("sure");
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("net.sendPlainTextChat") == 1; }));
    const QJsonObject reply = core->asyncCallsOf("net.sendPlainTextChat")
                                  .first()
                                  .body()
                                  .value("message_metadata")
                                  .toObject()
                                  .value("reply_metadata")
                                  .toObject();
    EXPECT_EQ(reply.value("reply_to_client_message_id").toString(), "said");

    // Back in the messages, the keyboard is on the one it was on.
    toMessages();
    ASSERT_EQ(marked(), "said");
    key(Qt::Key_Menu);
    ASSERT_NE(openedContent<MessageMenu>(), nullptr);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("chat.react") == 1 && settled(); }));

    toMessages();
    ASSERT_EQ(marked(), "said");
    key(Qt::Key_Menu);
    rowTo(l10n().forward());
    EXPECT_TRUE(spinUntil([&] { return qobject_cast<ForwardMessage*>(navigator->top()) != nullptr; }));
}

// In a menu the pointer and the keys move one mark. The entry the pointer moves onto takes the keyboard
// with its ring, and the row's fill goes with it, so no other entry stays marked; an arrow moves on from
// there, the fill and the ring together; and Return presses the entry they show.
TEST_F(ChatKeyboardTest, ThePointerAndTheKeysMoveOneMarkInAMenu) {
    open();
    const QColor ring = Theme::of(page).focusRing.color;
    // The entries the ring goes round, and the rows filled, as the window shows them now: a row is
    // filled when its right half differs from every other row's.
    struct Marks {
        QList<QWidget*> ringed, filled;
    };
    const auto marksIn = [&](MessageMenu* menu) {
        drainEvents();
        const QImage shot = window.grab().toImage();
        Marks m;
        for (QWidget* e : menu->emojiWidgets()) {
            if (testing_support::ringSides(shot, inWindow(e, &window), ring).whole()) {
                m.ringed.append(e);
            }
        }
        QList<QRgb> looks;
        for (SheetRow* row : menu->rowWidgets()) {
            if (testing_support::ringSides(shot, inWindow(row, &window), ring).whole()) {
                m.ringed.append(row);
            }
            looks.append(shot.pixel(row->mapTo(&window, QPoint(row->width() * 3 / 4, row->height() / 2))));
        }
        for (int i = 0; i < looks.size(); ++i) {
            if (looks.count(looks[i]) == 1) {
                m.filled.append(menu->rowWidgets()[i]);
            }
        }
        return m;
    };
    // The pointer moving onto the middle of `w`, through the window.
    const auto pointTo = [&](QWidget* w) {
        QTest::mouseMove(window.windowHandle(), w->mapTo(&window, QPoint(4, w->height() / 2)));
        QTest::mouseMove(window.windowHandle(), w->mapTo(&window, w->rect().center()));
        drainEvents();
    };
    struct Case {
        const char* name;
        std::function<QWidget*(MessageMenu*)> pointed;
        Qt::Key step;
        std::function<QWidget*(MessageMenu*)> stepped;
        bool rows;  // the entries are rows, which show the fill
        std::function<bool()> pressed;
    };
    const std::vector<Case> cases = {
        {"a row, then Down", [](MessageMenu* m) -> QWidget* { return m->rowWidgets()[2]; }, Qt::Key_Down,
         [](MessageMenu* m) -> QWidget* { return m->rowWidgets()[3]; }, true,
         [&] { return openedContent<QuoteSelectorDialog>() != nullptr; }},
        {"an emoji, then Right", [](MessageMenu* m) { return m->emojiWidgets()[1]; }, Qt::Key_Right,
         [](MessageMenu* m) { return m->emojiWidgets()[2]; }, false,
         [&] { return spinUntil([&] { return core->asyncCount("chat.react") == 1; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageMenu* menu = menuByClick("me", "own");
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), menu->rowWidgets().first()) << keyboardName();

        QWidget* pointed = c.pointed(menu);
        pointTo(pointed);
        EXPECT_EQ(QApplication::focusWidget(), pointed) << "the pointer's entry has not the keyboard";
        EXPECT_TRUE(FocusRing::shown(pointed));
        Marks m = marksIn(menu);
        EXPECT_EQ(m.ringed, QList<QWidget*>{pointed});
        if (c.rows) {
            EXPECT_EQ(m.filled, QList<QWidget*>{pointed});
        }

        key(c.step);
        QWidget* stepped = c.stepped(menu);
        EXPECT_EQ(QApplication::focusWidget(), stepped) << keyboardName();
        m = marksIn(menu);
        EXPECT_EQ(m.ringed, QList<QWidget*>{stepped}) << "the ring and the pointer's mark part";
        if (c.rows) {
            EXPECT_EQ(m.filled, QList<QWidget*>{stepped}) << "the fill stayed under the pointer";
        }
        const QString emoji = stepped->accessibleName();
        key(Qt::Key_Return);
        EXPECT_TRUE(c.pressed()) << "Return pressed another entry";
        if (!c.rows) {
            EXPECT_EQ(core->asyncCallsOf("chat.react").first().body().value("emoji").toString(), emoji);
        }
        while (!settled() && visibleEntry() != nullptr) {
            key(Qt::Key_Escape);
            spinUntil([&] { return settled(); }, 2000);
        }
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
    }
}
