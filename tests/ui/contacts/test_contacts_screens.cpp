// The contact screens in a shown window: where their menus open, who has the keyboard, how their
// entries look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "contacts_window.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/user_detail_page.h"
#include "theme/theme.h"
#include "ui/styled_label.h"
#include "widgets/contacts/contacts_icons.h"

using testing_support::spinUntil;

namespace {

// The page a user details screen is opened from, with its text field holding the keyboard, as a
// chat's composer does.
QWidget* pageWithFocusedField(QLineEdit** field) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("openerPage"));
    auto* column = new QVBoxLayout(page);
    *field = new QLineEdit(page);
    column->addWidget(*field);
    column->addStretch();
    return page;
}

// The menu of a friend's details opens below its button and inside the window however wide the
// window is; the one red entry is "Delete Friend" with the remove-person icon.
TEST(UserDetailPage, TheMenuOpensInsideTheWindowWithDeleteFriendInRed) {
    for (const int width : {480, 1000}) {
        SCOPED_TRACE(width);
        ContactsWindow f;
        f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1));
        auto* page = new UserDetailPage("u-ann", "Ann");
        f.show(page, width, 800);
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
        auto* button = f.find<QAbstractButton>("userDetailMenu");
        ASSERT_NE(button, nullptr);
        button->click();
        QMenu* menu = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            menu = page->findChild<QMenu*>();
            return menu != nullptr && menu->isVisible();
        }));
        const QRect window(f.window.mapToGlobal(QPoint(0, 0)), f.window.size());
        EXPECT_LE(menu->geometry().right(), window.right()) << "the menu reaches past the window";
        EXPECT_GE(menu->geometry().left(), window.left());
        EXPECT_GE(menu->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y() - 1);

        auto* entry = menu->findChild<QWidget*>("deleteFriendEntry");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isVisible());
        auto* text = entry->findChild<StyledLabel*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), l10n().deleteFriend());
        const QColor red = Theme::of(page).error;
        EXPECT_EQ(text->palette().color(QPalette::WindowText), red);
        // The icon painted beside it is the remove-person glyph in the same red.
        auto* icon = entry->findChild<ContactsIconView*>();
        ASSERT_NE(icon, nullptr);
        QImage expected(icon->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            ContactsIcons::paint(p, ContactsIcon::RemovePerson, QRectF(QPointF(0, 0), icon->size()), red);
        }
        QImage drawn(icon->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        icon->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(drawn, expected);
        // Choosing it asks before anything changes.
        QTest::mouseClick(entry, Qt::LeftButton);
        f.settle();
        EXPECT_NE(f.find("dialogConfirm"), nullptr);
        EXPECT_TRUE(f.core->calls("storage.changeRelationshipStatus").isEmpty());
        f.click("dialogCancel");
    }
}

// Opened from a page whose field holds the keyboard, the details take it: Escape and Alt+Left, sent
// where the keyboard is, go back without a click inside first.
TEST(UserDetailPage, OpenedItTakesTheKeyboardSoTheBackKeysWork) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},
                          {"Alt+Left", Qt::Key_Left, Qt::AltModifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsWindow f;
        f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1));
        QLineEdit* field = nullptr;
        f.show(pageWithFocusedField(&field));
        f.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        field->setFocus();
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
        auto* page = new UserDetailPage("u-ann", "Ann");
        f.navigator->push(page);
        f.settle();
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused == page || page->isAncestorOf(focused));
        QTest::keyClick(focused, c.key, c.modifiers);
        f.settle();
        EXPECT_EQ(f.navigator->depth(), 1);
        EXPECT_EQ(f.navigator->top()->objectName(), QStringLiteral("openerPage"));
    }
}

// The New Friends entry of the contacts tab leads with the person-add icon.
TEST(ContactsPage, TheNewFriendsEntryShowsThePersonAddIcon) {
    ContactsWindow f;
    auto* page = new ContactsPage();
    f.show(page);
    auto* entry = f.find("entryNewFriends");
    ASSERT_NE(entry, nullptr);
    // The icon sits in its 36 px disc, 9 px in from the disc's edge.
    const QRect box(25, entry->height() / 2 - 9, 18, 18);
    const ThemeTokens& t = Theme::of(page);
    QImage expected(box.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(t.primaryContainer);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        ContactsIcons::paint(p, ContactsIcon::PersonAdd, QRectF(0, 0, 18, 18), t.onPrimaryContainer);
    }
    const QImage drawn = entry->grab(box).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawn.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QColor a = drawn.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                     std::abs(a.blue() - b.blue()) >
                                 24
                             ? 1
                             : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "the entry does not show the person-add icon";
}

}  // namespace
