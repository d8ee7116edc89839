// The popup menus of the screens, opened where users open them: the row the keyboard is on is marked
// from the opening on, the arrows move the mark, Return presses the marked row, and a letter typed in
// a menu goes on to the field that had the keyboard.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "await_task.h"
#include "contacts_window.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/shell/message_list_page.h"
#include "popup_menu_checks.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/navigator.h"

using testing_support::drainEvents;
using testing_support::openedMenu;
using testing_support::pressableRows;
using testing_support::rowMarked;
using testing_support::spinUntil;

namespace {

// A screen shown in its window, and how a user opens the menu on it.
struct MenuScreen {
    std::shared_ptr<void> keep;  // the window and its fake core
    QWidget* window = nullptr;
    Navigator* navigator = nullptr;
    // Opens the menu as the user does: a click, or the keys.
    std::function<void()> open;
    // The field that has the keyboard while the menu is open, or nullptr when none does.
    QLineEdit* field = nullptr;
};

struct MenuCase {
    const char* name;
    std::function<MenuScreen()> show;
};

// A right click where a user makes it: through the window, which turns it into the menu's request.
void rightClick(QWidget* w, QPoint at) {
    QWidget* window = w->window();
    const QPoint inWindow = w->mapTo(window, at);
    QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, inWindow);
}

// A contacts screen with two friends, one of whom asks to be a friend.
std::shared_ptr<ContactsWindow> contactsWindow(QWidget* (*make)(), int width = 480) {
    auto w = std::make_shared<ContactsWindow>();
    w->core->friends = {friendInfo(QStringLiteral("u-ann"), QStringLiteral("Ann")),
                        friendInfo(QStringLiteral("u-bob"), QStringLiteral("Bob"))};
    w->core->details.insert("u-ann", detailData("u-ann", QStringLiteral("Ann"), 1));
    w->core->requests = {{"u-cy", "u-cy", "pending", "hello", QDateTime::currentMSecsSinceEpoch()}};
    w->show(make(), width, 800);
    w->settle();
    return w;
}

MenuScreen contactsAdd(bool byKeys) {
    auto w = contactsWindow([]() -> QWidget* { return new ContactsPage(); });
    auto* add = w->find<QAbstractButton>("contactsAddMenu");
    auto* search = w->find<QLineEdit>("contactsSearch");
    MenuScreen s{w, &w->window, w->navigator, nullptr, byKeys ? nullptr : search};
    s.open = [add, search, byKeys] {
        if (byKeys) {
            add->setFocus(Qt::TabFocusReason);
            QTest::keyClick(add, Qt::Key_Space);
        } else {
            search->setFocus(Qt::OtherFocusReason);
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        }
    };
    return s;
}

MenuScreen conversationRow(bool byKeys, bool shiftF10 = false) {
    auto s = std::make_shared<ShellWindowFixture>();
    s->core->conversations = {makeConversation("a", "Ann", 200), makeConversation("b", "Bob", 100)};
    auto* page = new MessageListPage();
    s->navigator->push(page);
    s->show(600, 800);
    spinUntil([&] { return page->listView()->model()->rowCount() == 2; });
    QListView* list = page->listView();
    MenuScreen screen{s, &s->window, s->navigator, nullptr, nullptr};
    screen.open = [list, byKeys, shiftF10] {
        const QModelIndex second = list->model()->index(1, 0);
        if (byKeys) {
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(second);
            if (shiftF10) {
                QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
                return;
            }
            // The desktop turns the menu key into a menu asked for by the keyboard, which the window
            // hands to what has the keyboard, at the middle of its text cursor's place.
            QWidget* at = QApplication::focusWidget();
            const QPoint middle = at->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent asked(QContextMenuEvent::Keyboard, middle, at->mapToGlobal(middle));
            QApplication::sendEvent(at, &asked);
        } else {
            rightClick(list->viewport(), list->visualRect(second).center());
        }
    };
    return screen;
}

MenuScreen friendRequest() {
    auto w = contactsWindow([]() -> QWidget* { return new FriendRequestsPage(); });
    spinUntil([raw = w.get()] { return raw->find<QAbstractButton>("requestMore") != nullptr; });
    w->settle();
    auto* more = w->find<QAbstractButton>("requestMore");
    MenuScreen s{w, &w->window, w->navigator, nullptr, nullptr};
    s.open = [more] { QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center()); };
    return s;
}

MenuScreen friendDetails() {
    auto w = contactsWindow([]() -> QWidget* { return new UserDetailPage("u-ann", "Ann"); });
    auto* page = qobject_cast<UserDetailPage*>(w->navigator->top());
    spinUntil([page] { return !page->loading(); });
    w->settle();
    auto* button = w->find<QAbstractButton>("userDetailMenu");
    MenuScreen s{w, &w->window, w->navigator, nullptr, nullptr};
    s.open = [button] {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
    };
    return s;
}

// The toolkit's own menu of a text field (Undo, Cut, Copy, Paste…), with something typed to undo.
MenuScreen searchFieldsOwnMenu() {
    auto w = contactsWindow([]() -> QWidget* { return new ContactsPage(); });
    auto* search = w->find<QLineEdit>("contactsSearch");
    MenuScreen s{w, &w->window, w->navigator, nullptr, search};
    s.open = [search] {
        search->setFocus(Qt::OtherFocusReason);
        if (search->text().isEmpty()) {
            QTest::keyClicks(search, QStringLiteral("an"));
        }
        rightClick(search, search->rect().center());
    };
    return s;
}

class PopupMenuTest : public testing::Test {
protected:
    void TearDown() override {
        Theme::setMode(Theme::Mode::Light);
        drainEvents();
    }
};

}  // namespace

TEST_F(PopupMenuTest, TheRowTheKeyboardIsOnIsMarkedAndReturnPressesIt) {
    const std::vector<MenuCase> cases = {
        {"contacts' add, by a click", [] { return contactsAdd(false); }},
        {"contacts' add, by the keys", [] { return contactsAdd(true); }},
        {"a conversation's row, by a right click", [] { return conversationRow(false); }},
        {"a conversation's row, by the menu key", [] { return conversationRow(true); }},
        {"a conversation's row, by Shift+F10", [] { return conversationRow(true, true); }},
        {"a friend request's more", friendRequest},
        {"a friend's details, by Return", friendDetails},
        {"a text field's own menu", searchFieldsOwnMenu},
    };
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        for (const MenuCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == Theme::Mode::Dark ? ", dark" : ", light"));
            MenuScreen screen = c.show();
            screen.window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window));

            screen.open();
            QMenu* menu = openedMenu();
            ASSERT_NE(menu, nullptr) << "no menu opened";
            const QList<QAction*> rows = pressableRows(menu);
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_EQ(menu->activeAction(), rows.first()) << "the keyboard is on no row";
            EXPECT_TRUE(rowMarked(menu, rows.first())) << "the first row is not marked";
            if (rows.size() > 1) {
                QTest::keyClick(menu, Qt::Key_Down);
                EXPECT_EQ(menu->activeAction(), rows[1]);
                EXPECT_TRUE(rowMarked(menu, rows[1])) << "the arrow moved no mark";
                EXPECT_FALSE(rowMarked(menu, rows.first())) << "two rows marked";
                QTest::keyClick(menu, Qt::Key_Up);
            }
            QPointer<QAction> pressed;
            QObject::connect(menu, &QMenu::triggered, menu, [&pressed](QAction* a) { pressed = a; });
            const QPointer<QAction> marked = menu->activeAction();
            QTest::keyClick(menu, Qt::Key_Return);
            ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            EXPECT_TRUE(!pressed.isNull() && pressed == marked) << "Return pressed another row";

            // Back where it was, a letter typed in the menu closes it and lands in the field.
            while (screen.navigator->depth() > 1) {
                screen.navigator->pop();
                spinUntil([&] { return !screen.navigator->isAnimating(); }, 3000);
            }
            if (screen.field == nullptr) {
                continue;
            }
            screen.open();
            menu = openedMenu();
            ASSERT_NE(menu, nullptr);
            const QString before = screen.field->text();
            QTest::keyClick(menu, Qt::Key_Z);
            ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            EXPECT_EQ(QApplication::focusWidget(), screen.field);
            EXPECT_EQ(screen.field->text(), before + "z") << "the letter was lost";
        }
    }
}
