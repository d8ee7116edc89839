// The contact screens in a shown window: where their menus open, who has the keyboard, how their
// entries look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <array>

#include "contacts_window.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/contacts/user_detail_page.h"
#include "platform/camera_source.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "util/qr_code.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/contacts/qr_view.h"
#include "widgets/contacts/user_row_delegate.h"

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

// Opened while a text field holds the keyboard, the details take it: Escape and Alt+Left, sent where
// the keyboard is, go back without a click inside first. The field is the opener's own (a chat's
// composer), or one beside the panel the details open in (the conversation list's search beside the
// wide layout's right panel), which keeps the keyboard when nothing takes it.
TEST(UserDetailPage, OpenedItTakesTheKeyboardSoTheBackKeysWork) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fieldBeside;
    };
    const Case cases[] = {{"Escape, the opener's field", Qt::Key_Escape, Qt::NoModifier, false},
                          {"Escape, a field beside", Qt::Key_Escape, Qt::NoModifier, true},
                          {"Alt+Left, a field beside", Qt::Key_Left, Qt::AltModifier, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsWindow f;
        f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1));
        QLineEdit* field = nullptr;
        Navigator* panel = f.navigator;
        if (c.fieldBeside) {
            // A page of the root holding the field and a panel with its own navigator.
            auto* home = new QWidget();
            auto* row = new QHBoxLayout(home);
            field = new QLineEdit(home);
            row->addWidget(field);
            panel = new Navigator(home);
            row->addWidget(panel, 1);
            f.show(home);
            auto* base = new QWidget();
            base->setObjectName(QStringLiteral("openerPage"));
            panel->push(base);
            f.settle();
        } else {
            f.show(pageWithFocusedField(&field));
        }
        f.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        field->setFocus();
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
        auto* page = new UserDetailPage("u-ann", "Ann");
        panel->push(page);
        f.settle();
        ASSERT_TRUE(spinUntil([&] { return !page->loading() && !panel->isAnimating(); }));
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : &f.window, c.key, c.modifiers);
        f.settle();
        ASSERT_TRUE(spinUntil([&] { return !panel->isAnimating(); }));
        EXPECT_EQ(panel->depth(), 1);
        EXPECT_EQ(panel->top()->objectName(), QStringLiteral("openerPage"));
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

// The white margins around a drawn code's modules, left, top, right and bottom, in device pixels.
std::array<int, 4> marginsOf(const QImage& code) {
    int left = code.width(), top = code.height(), right = -1, bottom = -1;
    for (int y = 0; y < code.height(); ++y) {
        for (int x = 0; x < code.width(); ++x) {
            if (qGray(code.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {left, top, code.width() - 1 - right, code.height() - 1 - bottom};
}

// The card's code keeps a white margin of 10 px inside its 280 px, whatever the amount of data, and
// the card saved in either theme still reads back.
TEST(QrDisplayPage, TheCodeKeepsATenPixelMarginAndTheSavedCardReadsInBothThemes) {
    const QString user = R"({"type":"user","user_id":"u-ann"})";
    const QString invite = QString::fromUtf8(
        R"({"link_id":"l1","server_group_id":"s1","link_type":"approval","group_name":"徒步俱乐部 🏔 and friends"})");
    for (const QString& data : {user, invite}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE((data.left(12) + (dark ? " dark" : " light")).toStdString());
            Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
            ContactsWindow f;
            QTemporaryDir downloads;
            QrDisplayPage::setDownloadsDirectory([&downloads] { return downloads.path(); });
            auto* page = new QrDisplayPage("Ann", l10n().defaultUserName(), QString(), data);
            f.show(page);
            const QImage code = page->qrView()->image();
            ASSERT_FALSE(code.isNull());
            const qreal dpr = code.devicePixelRatio();
            // Whole-pixel modules leave the rest of the division (under one pixel a module) to the
            // margin, never the wide quiet zone of four modules. A module's side is a seventh of the
            // finder pattern's, the first dark run of the first dark row.
            const std::array<int, 4> margins = marginsOf(code);
            int finder = 0;
            while (qGray(code.pixel(margins[0] + finder, margins[1])) < 128) {
                ++finder;
            }
            const int modules = (code.width() - margins[0] - margins[2]) / (finder / 7);
            for (const int margin : margins) {
                EXPECT_GE(margin, qRound(QrView::kMargin * dpr));
                EXPECT_LE(margin, qRound(QrView::kMargin * dpr) + modules / 2 + 1);
            }
            page->_saveToGallery();
            ASSERT_TRUE(spinUntil([&] { return !page->saving(); }));
            QrDisplayPage::setDownloadsDirectory(nullptr);
            ASSERT_FALSE(page->lastSaved().isEmpty()) << f.errors.join(",").toStdString();
            EXPECT_EQ(QrCode::decode(QImage(page->lastSaved())), data);
        }
    }
    Theme::setMode(Theme::Mode::Light);
}

// "Save to Gallery" shows its download icon; while the card is written a spinner stands in the icon's
// place and the button takes no second tap; then the icon is back.
TEST(QrDisplayPage, SaveShowsItsIconAndASpinnerWhileSaving) {
    ContactsWindow f;
    QTemporaryDir downloads;
    QrDisplayPage::setDownloadsDirectory([&downloads] { return downloads.path(); });
    auto* page = new QrDisplayPage("Ann", l10n().defaultUserName(), QString(), R"({"type":"user"})");
    f.show(page);
    auto* save = f.find<Button>("qrSave");
    ASSERT_NE(save, nullptr);
    const ThemeTokens& t = Theme::of(page);
    // The icon drawn is the download glyph in the button's colour.
    QImage expected(save->iconSize(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, Icon::Download, QRectF(QPointF(0, 0), save->iconSize()), t.textButton.foreground);
    }
    const auto iconImage = [save] {
        return save->icon()
            .pixmap(save->iconSize())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    EXPECT_EQ(iconImage(), expected);
    EXPECT_FALSE(page->saveSpinner()->isVisible());

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(page->saving()) << "the save ended before the click returned";
    EXPECT_TRUE(page->saveSpinner()->isVisible());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_NE(iconImage(), expected) << "the icon shows beside the spinner";
    const QRect spinner = page->saveSpinner()->geometry();
    EXPECT_TRUE(save->rect().contains(spinner));
    EXPECT_LT(spinner.right(), save->width() / 2)
        << "the spinner stands where the icon does, before the text";
    ASSERT_TRUE(spinUntil([&] { return !page->saving(); }));
    QrDisplayPage::setDownloadsDirectory(nullptr);
    EXPECT_FALSE(page->saveSpinner()->isVisible());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(iconImage(), expected);
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files).size(), 1);
}

// The scanner's bar is black with a white title and white icons in both themes, over the camera's
// black viewport.
TEST(ScanQrPage, TheBarIsBlackWithWhiteTitleAndIconsInBothThemes) {
    CameraSource::setFactory([] { return std::make_unique<FakeCameraSource>(false); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        ContactsWindow f;
        f.navigator->push(new QWidget());
        auto* scanner = new ScanQrPage();
        f.show(scanner);
        auto* bar = scanner->findChild<AppBar*>();
        ASSERT_NE(bar, nullptr);
        const QImage drawn = bar->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 2), QColor(Qt::black));
        auto* title = bar->findChild<QLabel*>(QStringLiteral("appBarTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The picture button's glyph is white: its brightest pixel is white, its darkest black.
        auto* pick = bar->findChild<QWidget*>(QStringLiteral("scanPickPicture"));
        ASSERT_NE(pick, nullptr);
        const QImage glyph = bar->grab(pick->geometry()).toImage();
        int brightest = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                brightest = std::max(brightest, qGray(glyph.pixel(x, y)));
            }
        }
        EXPECT_GE(brightest, 250);
    }
    Theme::setMode(Theme::Mode::Light);
    CameraSource::setFactory(nullptr);
}

// The painted rows of the friends and blocked lists: a tap on a row's avatar opens the picture full
// size when the person has one; elsewhere the friends' row opens the chat and the blocked row does
// nothing but its Unblock label.
TEST(ContactsPage, ARowsAvatarOpensThePictureAndTheRestOfTheRowItsAction) {
    const QString picture = QStringLiteral("https://127.0.0.1:1/ann.png");
    struct Case {
        const char* name;
        bool blockedList;
        QString avatar;
        bool onAvatar;
        QString opens;  // the page on top afterwards; empty: nothing new
        QStringList chats;
    };
    const Case cases[] = {
        {"friend, avatar", false, picture, true, "networkImageFullPage", {}},
        {"friend, name", false, picture, false, "chatStandIn", {"P:u-ann:Ann"}},
        {"friend without a picture, avatar", false, QString(), true, "chatStandIn", {"P:u-ann:Ann"}},
        {"blocked, avatar", true, picture, true, "networkImageFullPage", {}},
        {"blocked, name", true, picture, false, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsWindow f;
        UserSimpleInfo ann = friendInfo("u-ann", "Ann");
        ann.avatarUrl = c.avatar;
        (c.blockedList ? f.core->blocked : f.core->friends) = {ann};
        QWidget* page = c.blockedList ? static_cast<QWidget*>(new BlockedUsersPage()) : new ContactsPage();
        f.show(page);
        QListView* list = page->findChild<QListView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() >= 1; }));
        f.settle();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const QPoint at = c.onAvatar ? UserRowDelegate::avatarRect(row).center()
                                     : QPoint(row.left() + 90, row.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        f.settle();
        EXPECT_EQ(f.navigator->top() == page ? QString() : f.navigator->top()->objectName(), c.opens);
        EXPECT_EQ(f.chats, c.chats);
        EXPECT_TRUE(f.core->calls("storage.changeRelationshipStatus").isEmpty());
    }
}

}  // namespace
