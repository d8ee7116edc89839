// The contact screens on a fake core: what they ask, what they show and what they refuse to claim.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractAnimation>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include "common/event_bus.h"
#include "common/global_event_type.h"
#include "contacts_window.h"
#include "file_dialog_driver.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/share_receive_page.h"
#include "pages/contacts/user_detail_page.h"
#include "platform/camera_source.h"
#include "platform/file_picker.h"
#include "platform/qt_file_picker.h"
#include "rows_on_page.h"
#include "tab_walk.h"
#include "theme/theme.h"
#include "transitions.h"
#include "ui/action_snack_bar.h"
#include "ui/focus_ring.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"
#include "ui/top_capsule.h"
#include "util/qr_code.h"
#include "util/reveal_file.h"
#include "util/toast.h"
#include "widgets/contacts/contact_selector_widget.h"
#include "widgets/contacts/qr_view.h"
#include "widgets/general_avatar.h"

using testing_support::spinUntil;

namespace {

// Loads 501 friends. The first request returns 500 of them and a more row. Scrolling to the end
// asks for the rest, starting at offset 500. A search then sends its query in one large request
// instead of paging, and opening its single hit starts a chat with that friend's id and name.
TEST(ContactsPage, PagesFriendsAndSearchesThroughTheCore) {
    ContactsWindow f;
    f.core->friends = numberedUsers(501);
    auto* page = new ContactsPage();
    f.show(page);
    // spinUntil reports whether the condition came true in time, so an ASSERT stops the test if
    // the first load never finishes.
    ASSERT_TRUE(spinUntil([&] { return !page->friends().loading(); }));
    EXPECT_EQ(page->friends().users().size(), 500);
    EXPECT_TRUE(page->friends().showsMoreRow());
    // Pushing the scroll bar to its maximum is the only thing here that asks for the next page, so
    // the wait for 501 users depends on it.
    page->list()->verticalScrollBar()->setValue(page->list()->verticalScrollBar()->maximum());
    ASSERT_TRUE(spinUntil([&] { return page->friends().users().size() == 501; }));
    const auto pages = f.core->calls("storage.http.getFriendsPaged");
    ASSERT_EQ(pages.size(), 2);
    // The second request picks up right after the 500 rows already held, so no friend is fetched
    // twice or skipped.
    EXPECT_EQ(pages[1].body().value("offset").toInt(), 500);
    EXPECT_FALSE(page->friends().hasMore());

    // The text goes in as key presses, so the page reacts through the field's own signals, as it
    // would for a person typing.
    QTest::keyClicks(page->searchField(), "Friend 500");
    f.settle();
    ASSERT_TRUE(spinUntil([&] { return !page->friends().loading(); }));
    const auto search = f.core->calls("storage.http.getFriendsPaged").last().body();
    EXPECT_EQ(search.value("query").toString(), "Friend 500");
    // A search does not page. It asks for up to 10000 matches at once, so hasMore plays no part
    // while a query is set.
    EXPECT_EQ(search.value("limit").toInt(), 10000);
    EXPECT_EQ(page->friends().users().size(), 1);
    // The fixed entries above the list step aside while a query is active.
    EXPECT_FALSE(f.find("contactsEntries")->isVisible());
    page->openFriend(0);
    f.settle();
    // f.chats records each chat opened, as kind, id and name, so this shows that row 0 of the
    // results is user u00500.
    EXPECT_EQ(f.chats, QStringList{"P:u00500:Friend 500"});
    // Popping back to the list lets the next key presses reach this page's search field.
    f.navigator->pop();
    f.settle();

    // The field is not cleared first, so the query becomes "Friend 500zzz". That still matches
    // nobody, which is all this step needs.
    QTest::keyClicks(page->searchField(), "zzz");
    ASSERT_TRUE(spinUntil([&] { return !page->friends().loading(); }));
    f.settle();
    // noMatches and noFriends tell "nothing fits the query" apart from "no friends at all"; only
    // the first may show here.
    EXPECT_TRUE(f.find("noMatches")->isVisible());
    EXPECT_FALSE(f.find("noFriends")->isVisible());
}

// The fake core refuses every page request with the given message. The page must report it and
// still keep its entries reachable.
TEST(ContactsPage, AFailedLoadSaysSoAndTheEntriesStay) {
    ContactsWindow f;
    f.core->refusals.insert("storage.http.getFriendsPaged", refusal("Service timeout"));
    auto* page = new ContactsPage();
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->friends().loading(); }));
    f.settle();
    // The core's message reaches f.errors word for word, without a wrapper text.
    EXPECT_EQ(f.errors, QStringList{"Service timeout"});
    EXPECT_TRUE(f.find("noFriends")->isVisible());
    // The entries stay visible even though the list failed, so the other contact screens can still
    // be opened.
    EXPECT_TRUE(f.find("contactsEntries")->isVisible());
}

// The "+" sits at the window's right edge: its menu opens below it, ending at its right, inside the
// window, in either layout width.
TEST(ContactsPage, TheAddMenuStaysInsideTheWindow) {
    // Each width gets a fresh window, and SCOPED_TRACE tags any failure with the width it happened
    // at.
    for (const int width : {480, 1000}) {
        SCOPED_TRACE(width);
        ContactsWindow f;
        auto* page = new ContactsPage();
        f.show(page, width, 800);
        auto* add = f.find<QAbstractButton>("contactsAddMenu");
        ASSERT_NE(add, nullptr);
        add->click();
        QMenu* menu = nullptr;
        // The menu is looked up by name under the page and must also be visible, since it may only
        // exist or show after the click is handled.
        ASSERT_TRUE(spinUntil([&] {
            menu = page->findChild<QMenu*>("contactsMenu");
            return menu != nullptr && menu->isVisible();
        }));
        // The window's rectangle is taken in global coordinates, because a popup menu's geometry
        // is global.
        const QRect window(f.window.mapToGlobal(QPoint(0, 0)), f.window.size());
        EXPECT_LE(menu->geometry().right(), window.right()) << "the menu reaches past the window";
        EXPECT_GE(menu->geometry().left(), window.left());
        // The menu's top must not rise above the button's bottom edge. One pixel of slack allows
        // for rounding in the mapping.
        EXPECT_GE(menu->geometry().top(), add->mapToGlobal(QPoint(0, add->height())).y() - 1);
        // The menu is closed before the window is destroyed at the end of the loop body.
        menu->close();
    }
}

// With 700 friends only the first page of 500 is loaded. Scrolling row 300 to the top then puts
// the view in the middle of that page.
TEST(ContactsPage, AContactsUpdateReloadsTheRowsShownInPlace) {
    ContactsWindow f;
    f.core->friends = numberedUsers(700);
    auto* page = new ContactsPage();
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->friends().loading(); }));
    page->list()->scrollTo(page->list()->model()->index(300, 0), QAbstractItemView::PositionAtTop);
    f.settle();
    // indexAt at a point just inside the viewport's corner gives the row drawn first.
    const int top = page->list()->indexAt(QPoint(4, 4)).row();
    // Only the core's copy changes. The page can show "Renamed" only after it reloads in response
    // to the event below.
    f.core->friends[top].remark = "Renamed";
    emitGlobalEvent(GlobalEventType::friendContactsUpdate, QStringLiteral("x"));
    // QList::value returns a default user for an index out of range, so a list that is still
    // reloading makes this false instead of failing.
    ASSERT_TRUE(spinUntil([&] { return page->friends().users().value(top).remark == "Renamed"; }));
    f.settle();
    // The reload must not jump the view: the same row is still first on screen.
    EXPECT_EQ(page->list()->indexAt(QPoint(4, 4)).row(), top) << "the first row shown stays in view";
    // The reload keeps at least a full first page of 500 rows, not just the rows in view.
    EXPECT_GE(page->friends().users().size(), 500);
}

// Each relationship status maps to the list of menu entries the page must offer and the control it
// must show. Statuses 0 and 3 give the same result. Status 1 adds entry -1 and a message button.
// Status 2 ends its menu with 0 instead of 2 and shows a banner in place of a button.
TEST(UserDetailPage, TheMenuAndActionFollowTheRelationship) {
    const struct {
        int status;
        QList<int> menu;
        const char* action;
    } cases[] = {
        {0, {-3, -4, -2, 2}, "sendRequestButton"},
        {1, {-3, -4, -2, -1, 2}, "sendMessageButton"},
        {2, {-3, -4, -2, 0}, "blockedBanner"},
        {3, {-3, -4, -2, 2}, "sendRequestButton"},
    };
    for (const auto& c : cases) {
        ContactsWindow f;
        f.core->details.insert("u-ann", detailData("u-ann", "Ann", c.status));
        auto* page = new UserDetailPage("u-ann", "Ann");
        f.show(page);
        ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
        f.settle();
        EXPECT_EQ(page->menuEntries(), c.menu) << c.status;
        ASSERT_NE(f.find(c.action), nullptr) << c.status;
        EXPECT_TRUE(f.find(c.action)->isVisible()) << c.status;
        // Every one of these other users gets a remark row, whatever the status.
        EXPECT_NE(f.find("remarkRow"), nullptr);
    }
    // For u-me the page offers no menu and no remark row, only an edit-profile button, as a page
    // of the user's own.
    ContactsWindow own;
    own.core->details.insert("u-me", detailData("u-me", "Robin", 0));
    auto* mine = new UserDetailPage("u-me", "Robin");
    own.show(mine);
    ASSERT_TRUE(spinUntil([&] { return !mine->loading(); }));
    own.settle();
    EXPECT_TRUE(mine->menuEntries().isEmpty());
    EXPECT_NE(own.find("editProfileButton"), nullptr);
    EXPECT_EQ(own.find("remarkRow"), nullptr);
}

// Ids and keys wrap at break chances that are not part of them: whatever is copied from a key's text,
// by the copy keys or its context menu, whole or in part (and under X, the selection kept for the
// middle button), is the value's own characters.
TEST(UserDetailPage, CopyingAKeysTextGivesTheValueItself) {
    // The id is "u-" plus ten copies of six characters, 62 characters in all, long enough to wrap
    // in the boxes below.
    const QString longId = QStringLiteral("u-") + QString(QStringLiteral("9f3a1c")).repeated(10);
    // The key is 32 bytes (64 hex digits), and the signature is the key twice, 64 bytes, so every
    // value tested is well over 40 characters.
    const QByteArray key =
        QByteArray::fromHex("0011223344556677889900aabbccddeeff0123456789abcdef0123456789abcd");
    const QByteArray signature = key + key;
    ContactsWindow f;
    // The signed-in user takes the long id, so both the details page and the profile page show it
    // as the identity.
    User me = CurrentUser::get();
    me.userId = longId;
    CurrentUser::set(me);
    QJsonObject detail = detailData(longId, "Robin", 0);
    QJsonObject user = detail["user"].toObject();
    // The details read both keys from base64, while the profile page gets the prekey as lower-case
    // hex from prekeyInfo.
    user["prekey_public_key"] = QString::fromLatin1(key.toBase64());
    user["prekey_signature"] = QString::fromLatin1(signature.toBase64());
    detail["user"] = user;
    f.core->details.insert(longId, detail);
    f.core->prekeyInfo = {{"public_key_hex", QString::fromLatin1(key.toHex())}, {"create_time", 0}};
    f.navigator->push(new QWidget());
    auto* details = new UserDetailPage(longId, "Robin");
    f.show(details);
    ASSERT_TRUE(spinUntil([&] { return !details->loading(); }));
    // The profile page opens above the details page. The details page keeps its widgets, so its
    // labels can still be searched below.
    auto* profile = new EditProfilePage();
    f.show(profile);
    // Waiting for the prekey shows that the profile page has read prekeyInfo, so its key box holds
    // the value.
    ASSERT_TRUE(spinUntil([&] { return profile->prekeyPublicKey() == QString::fromLatin1(key.toHex()); }));
    f.settle();

    // Each name may be on the label itself or on a box that holds it. The first label found either
    // way is used.
    const auto inBox = [&](QWidget* page, const char* box) -> QLabel* {
        for (QWidget* w : page->findChildren<QWidget*>(QString::fromLatin1(box))) {
            if (auto* label = qobject_cast<QLabel*>(w)) {
                return label;
            }
            if (auto* label = w->findChild<QLabel*>()) {
                return label;
            }
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        QWidget* page;
        const char* box;
        QString value;
    };
    const Case cases[] = {
        {"user details: id", details, "identityKeyValue", longId},
        // The details write the keys they read in base64 as upper-case hex.
        {"user details: prekey", details, "prekeyValue", QString::fromLatin1(key.toHex()).toUpper()},
        {"user details: signature", details, "prekeySignature",
         QString::fromLatin1(signature.toHex()).toUpper()},
        {"edit profile: id", profile, "identityKeyValue", longId},
        {"edit profile: prekey", profile, "prekeyValue", QString::fromLatin1(key.toHex())},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* label = inBox(c.page, c.box);
        ASSERT_NE(label, nullptr);
        // Values of 40 characters or fewer might fit on one line and never wrap, so the case would
        // test nothing.
        ASSERT_GT(c.value.size(), 40);
        label->setFocus();
        // Everything, by the copy keys.
        clipboard->clear();
        // The label's text includes whatever is added for wrapping, so selecting its full length
        // selects everything shown.
        label->setSelection(0, static_cast<int>(label->text().size()));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), c.value);
        // A part across the first break, by the context menu's copy.
        clipboard->clear();
        // setSelection takes a start and a length: 20 shown characters from position 10. Expecting
        // only 19 of the value means one of those shown characters is a break mark that copying
        // leaves out.
        label->setSelection(10, 20);
        // A mouse context-menu event at a point inside the label makes it build its standard text
        // menu as a child QMenu.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &menuEvent);
        QAction* copy = nullptr;
        for (QMenu* menu : label->findChildren<QMenu*>()) {
            for (QAction* a : menu->actions()) {
                // Qt's label menu names its actions in the QWidgetTextControl translation context.
                // startsWith allows for a shortcut written after the name.
                if (a->text().startsWith(QCoreApplication::translate("QWidgetTextControl", "&Copy"))) {
                    copy = a;
                }
            }
        }
        ASSERT_NE(copy, nullptr);
        copy->trigger();
        EXPECT_EQ(clipboard->text(), c.value.mid(10, 19));
        // Under a desktop that keeps a selection for the middle button, its Select All keeps the value.
        if (clipboard->supportsSelection()) {
            for (QMenu* menu : label->findChildren<QMenu*>()) {
                for (QAction* a : menu->actions()) {
                    if (a->text().startsWith(
                            QCoreApplication::translate("QWidgetTextControl", "Select All"))) {
                        a->trigger();
                    }
                }
            }
            EXPECT_EQ(clipboard->text(QClipboard::Selection), c.value);
        }
        // The menus are closed so none stays open over the next case.
        for (QMenu* menu : label->findChildren<QMenu*>()) {
            menu->close();
        }
    }
}

// While the relationship call is held, the shown status must stay 1. When the core refuses, it
// must still be 1, with the refusal wrapped in the operation-failed text.
TEST(UserDetailPage, BlockingChangesNothingUntilTheCoreConfirms) {
    ContactsWindow f;
    f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1));
    f.core->held.insert("storage.changeRelationshipStatus");
    // The page is opened without a name, so any name it shows later can only come from the loaded
    // detail.
    auto* page = new UserDetailPage("u-ann", QString());
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    page->runMenu(UserDetailPage::Block);
    f.settle();
    EXPECT_EQ(page->detail()->relationshipStatus, 1);
    // Exactly one call is waiting, the block request, and its result is set to a refusal before it
    // is released.
    ASSERT_EQ(f.core->pending.size(), 1);
    f.core->pending[0].result = refusal("refused by the relay");
    f.core->release(0);
    f.settle();
    EXPECT_EQ(f.errors, QStringList{l10n().operationFailed("refused by the relay")});
    EXPECT_EQ(page->detail()->relationshipStatus, 1);

    // Deleting a friend opened without a name asks about the loaded one.
    f.core->held.clear();
    page->runMenu(UserDetailPage::DeleteFriend);
    f.settle();
    bool named = false;
    for (auto* label : f.window.findChildren<QLabel*>()) {
        // The confirmation is found by scanning every label in the window for the text built with
        // the loaded name "Ann".
        named = named || label->text() == l10n().deleteFriendConfirm("Ann");
    }
    EXPECT_TRUE(named);
    ASSERT_TRUE(f.click("dialogConfirm"));
    // After deletion the status becomes 0, which the relationship table above pairs with the
    // send-request button.
    ASSERT_TRUE(spinUntil([&] { return page->detail()->relationshipStatus == 0; }));
    f.settle();
    EXPECT_NE(f.find("sendRequestButton"), nullptr);
}

// The refusal is set after loading, so only the remark write fails.
TEST(UserDetailPage, ARefusedRemarkKeepsTheOldOne) {
    ContactsWindow f;
    f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1, "Annie"));
    auto* page = new UserDetailPage("u-ann", "Ann");
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    f.core->refusals.insert("user.setRemark", refusal("The remark is too long"));
    page->editRemark();
    f.settle();
    auto* field = f.find<QLineEdit>("remarkField");
    ASSERT_NE(field, nullptr);
    field->selectAll();
    // Forty characters are typed but only 30 remain, so the field enforces a 30-character limit.
    QTest::keyClicks(field, QString(40, 'r'));
    EXPECT_EQ(field->text().size(), 30);
    // click returns false when no visible button has the name, hence the ASSERT.
    ASSERT_TRUE(f.click("dialogSave"));
    // Checked right after Save: the page does not take the new remark early, and after the refusal
    // it keeps "Annie".
    EXPECT_EQ(page->detail()->remark, "Annie");
    EXPECT_EQ(f.errors, QStringList{l10n().operationFailed("The remark is too long")});
}

// Three blocked users, b00000 to b00002. All are chosen, one is unticked, and the other two are
// unblocked in a single batch after confirming.
TEST(BlockedUsersPage, SelectionModeUnblocksTheChosenAfterConfirming) {
    ContactsWindow f;
    f.core->blocked = numberedUsers(3, "b");
    auto* page = new BlockedUsersPage();
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->users().loading(); }));
    f.settle();
    // Select-all exists only while choosing.
    EXPECT_FALSE(f.find("blockedSelectAll")->isVisible());
    ASSERT_TRUE(f.click("blockedSelect"));
    EXPECT_TRUE(page->selectMode());
    // The unblock bar appears only once at least one user is chosen.
    EXPECT_FALSE(f.find("unblockSelected")->isVisible()) << "no bar with nothing chosen";
    ASSERT_TRUE(f.click("blockedSelectAll"));
    EXPECT_EQ(page->selection().size(), 3);
    // Unticking the middle user leaves the other two, listed in order.
    page->toggleSelection("b00001");
    f.settle();
    EXPECT_EQ(page->selection().ids(), (QStringList{"b00000", "b00002"}));
    ASSERT_TRUE(f.click("unblockSelected"));
    ASSERT_TRUE(f.click("dialogConfirm"));
    // Two users are removed and one row is left. Finishing the batch also ends choosing.
    ASSERT_TRUE(spinUntil([&] { return page->users().users().size() == 1; }));
    EXPECT_FALSE(page->selectMode());
    EXPECT_EQ(f.core->calls("storage.batchUnblockUsers").first().body().value("user_ids").toArray(),
              (QJsonArray{"b00000", "b00002"}));
    EXPECT_EQ(f.infos, QStringList{l10n().unblockedSuccessfully()});
}

// The keyboard's road through Blocked Users: Tab reaches the rows, Return presses a row's Unblock;
// choosing, Space ticks the row and the first Escape leaves choosing, the next the page.
TEST(BlockedUsersPage, TheKeyboardUnblocksTicksAndLeavesChoosingBeforeThePage) {
    // A blank page is pushed first so this page is not the root, which lets the second Escape pop
    // it.
    ContactsWindow f;
    f.core->blocked = numberedUsers(3, "b");
    f.navigator->push(new QWidget());
    auto* page = new BlockedUsersPage();
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return page->users().users().size() == 3; }));
    // Key events and Tab movement need the window to be active before they reach its widgets.
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    QListView* list = page->list();
    // tabUntil presses Tab until the condition holds and returns the widget that got focus, so the
    // list must be reachable by Tab alone.
    ASSERT_EQ(testing_support::tabUntil(&f.window, [list](QWidget* w) { return w == list; }), list);
    EXPECT_TRUE(FocusRing::shown(list));
    ASSERT_EQ(list->currentIndex().row(), 0);

    // Outside choosing, Return on row 0 unblocks b00000 at once. No dialog is answered in this
    // test.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return page->users().users().size() == 2; }));
    EXPECT_EQ(f.core->calls("storage.batchUnblockUsers").first().body().value("user_ids").toArray(),
              QJsonArray{"b00000"});

    ASSERT_TRUE(f.click("blockedSelect"));
    list->setFocus(Qt::TabFocusReason);
    // With b00000 gone the rows are b00001 and b00002, so row 1 is b00002.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(page->selection().ids(), QStringList{"b00002"});
    // Space only ticks while choosing. The single batch call is still the one from Return.
    EXPECT_EQ(f.core->calls("storage.batchUnblockUsers").size(), 1) << "choosing, a key unblocks nobody";

    QTest::keyClick(list, Qt::Key_Escape);
    f.settle();
    EXPECT_FALSE(page->selectMode());
    EXPECT_EQ(f.navigator->top(), page) << "the first Escape only leaves choosing";
    // The second Escape goes to whatever holds focus after the first, since leaving choosing may
    // have moved focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    f.settle();
    EXPECT_NE(f.navigator->top(), page);
}

// A dialog with nothing to type in, opened from its screen: the keyboard starts, marked, on the button
// that answers it (Cancel beside an action that cannot be undone), so one Return answers it.
TEST(FieldlessDialogs, TheKeyboardStartsMarkedOnTheAnsweringButton) {
    // Each case opens a dialog from its page, names the button that must hold focus, and checks
    // the outcome of pressing Return on it.
    struct Case {
        const char* name;
        std::function<QWidget*(ContactsWindow&)> open;
        const char* button;
        std::function<bool(ContactsWindow&)> answered;
    };
    const std::vector<Case> cases = {
        {"unblock the chosen",
         [](ContactsWindow& f) -> QWidget* {
             f.core->blocked = numberedUsers(2, "b");
             auto* page = new BlockedUsersPage();
             f.show(page);
             spinUntil([&] { return page->users().users().size() == 2; });
             // Choosing is turned on directly and b00001 ticked, so the confirmation covers one
             // user.
             page->_toggleSelectMode();
             page->toggleSelection("b00001");
             f.settle();
             f.click("unblockSelected");
             return page;
         },
         "dialogConfirm", [](ContactsWindow& f) { return f.core->blocked.size() == 1; }},
        {"delete a friend",
         [](ContactsWindow& f) -> QWidget* {
             f.core->details.insert("u-ann", detailData("u-ann", "Ann", 1));
             auto* page = new UserDetailPage("u-ann", "Ann");
             f.show(page);
             spinUntil([&] { return !page->loading(); });
             page->runMenu(UserDetailPage::DeleteFriend);
             f.settle();
             return page;
         },
         "dialogCancel",
         [](ContactsWindow& f) {
             // Cancel is the right answer here: no relationship call is made and no dialog stays
             // visible.
             const auto routes = f.window.findChildren<ModalRoute*>();
             return f.core->calls("storage.changeRelationshipStatus").isEmpty() &&
                    std::none_of(routes.begin(), routes.end(),
                                 [](const ModalRoute* r) { return r->isVisible(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsWindow f;
        f.navigator->push(new QWidget());
        f.window.show();
        f.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        c.open(f);
        QWidget* button = nullptr;
        // Focus must be inside a modal route and all transitions must be over. Focus can arrive
        // before the opening animation ends, when a Return might not reach the button yet.
        ASSERT_TRUE(spinUntil([&] {
            button = QApplication::focusWidget();
            return button != nullptr && ModalRoute::of(button) != nullptr &&
                   !testing_support::transitionsRunning(&f.window);
        })) << "the keyboard is not in the dialog";
        EXPECT_EQ(button->objectName(), QString::fromLatin1(c.button));
        EXPECT_TRUE(FocusRing::shown(button)) << "what Return presses is marked";
        // Return goes to the focused button itself, as a single key press would.
        QTest::keyClick(button, Qt::Key_Return);
        f.settle();
        EXPECT_TRUE(spinUntil([&] { return c.answered(f); }));
    }
}

// The first load is refused and reported word for word. A second load then succeeds, and an accept
// held by the core keeps that row busy until the core answers.
TEST(FriendRequestsPage, AFailedLoadIsReportedAndActionsWaitForTheCore) {
    ContactsWindow f;
    f.core->refusals.insert("storage.getFriendRequests", refusal("offline"));
    auto* page = new FriendRequestsPage();
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    EXPECT_EQ(f.errors, QStringList{"offline"});

    f.core->refusals.clear();
    f.core->requests = {
        {"u-ann", "u-ann", "pending", "<b>hi</b> there", QDateTime::currentMSecsSinceEpoch()}};
    f.core->held.insert("http.acceptFriend");
    // Refusals are cleared before the reload, so this load succeeds.
    page->loadRequests();
    ASSERT_TRUE(spinUntil([&] { return page->requests().size() == 1; }));
    f.settle();
    ASSERT_TRUE(f.click("requestAccept"));
    EXPECT_TRUE(page->busy("u-ann"));
    // Until the held accept returns, the row's buttons are disabled, so a second tap cannot send
    // another request.
    EXPECT_FALSE(f.find("requestAccept")->isEnabled()) << "the row's buttons rest while it runs";
    EXPECT_EQ(f.find<QLabel>("requestMessage")->textFormat(), Qt::PlainText);
    f.core->pending[0].result = refusal("already friends");
    f.core->release(0);
    f.settle();
    // The refusal is wrapped in the accept-failed text, and the buttons come back.
    EXPECT_EQ(f.errors.last(), l10n().acceptFailed("already friends"));
    EXPECT_TRUE(f.find("requestAccept")->isEnabled());
}

TEST(FriendRequestsPage, ALongRequestKeepsItsButtonsInsideTheNarrowRow) {
    ContactsWindow f;
    // The phrase is 42 characters and appears 4 times, 168 in all, far wider than a 420-pixel row.
    const QString message = QString(QStringLiteral("Hello, we met at the conference last week ")).repeated(4);
    f.core->requests = {{"u-ann", "u-ann", "pending", message, QDateTime::currentMSecsSinceEpoch()}};
    auto* page = new FriendRequestsPage();
    f.show(page, 420);
    ASSERT_TRUE(spinUntil([&] { return page->requests().size() == 1; }));
    f.settle();
    auto* card = f.find("request_u-ann");
    auto* accept = f.find("requestAccept");
    auto* label = f.find<QLabel>("requestMessage");
    ASSERT_TRUE(card && accept && label);
    // The accept button's right edge stays at least 8 pixels inside the card.
    EXPECT_LE(accept->mapTo(card, QPoint(accept->width(), 0)).x(), card->width() - 8);
    // The label is narrower than the message's full width: the text is cut, not given room by
    // pushing the buttons out.
    EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(message)) << "cut, not pushing";
    EXPECT_EQ(label->text(), message) << "the whole message stays for the dialog and for screen readers";
}

// The row shows the message on one cut line: a message of many lines makes the row no taller than a
// message of one.
TEST(FriendRequestsPage, ARequestOfManyLinesKeepsItsRowOneLineHigh) {
    ContactsWindow f;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto lines = [](int count) {
        QStringList out;
        for (int i = 1; i <= count; ++i) {
            out.append(QStringLiteral("line %1").arg(i));
        }
        return out.join(QLatin1Char('\n'));
    };
    const struct {
        const char* id;
        int lines;
    } cases[] = {{"u-one", 1}, {"u-eight", 8}, {"u-many", 45}};
    for (const auto& c : cases) {
        // All three requests load on one page, so their cards are laid out side by side in the
        // same list.
        f.core->requests.append({c.id, c.id, "pending", lines(c.lines), now});
    }
    auto* page = new FriendRequestsPage();
    f.show(page, 480, 800);
    ASSERT_TRUE(spinUntil([&] { return page->requests().size() == 3; }));
    f.settle();
    QWidget* one = f.find("request_u-one");
    ASSERT_NE(one, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* card = f.find(QStringLiteral("request_") + c.id);
        ASSERT_NE(card, nullptr);
        // Each card is as tall as the one-line card, whether its message has 8 lines or 45.
        EXPECT_EQ(card->height(), one->height());
        auto* message = card->findChild<QLabel*>(QStringLiteral("requestMessage"));
        ASSERT_NE(message, nullptr);
        // Anything below two line heights means the label shows a single line.
        EXPECT_LT(message->height(), 2 * message->fontMetrics().height()) << "taller than its one line";
        EXPECT_EQ(message->text(), lines(c.lines)) << "the whole message stays for the dialog";
    }
}

// A tap on the message opens it whole, as selectable text that scrolls inside a dialog that stays
// within the window, however long the sender made it: many lines, or one word (a link) wider than the
// dialog, which wraps inside itself instead of running past the dialog's edge.
TEST(FriendRequestsPage, TheMessageDialogShowsItWholeSelectableAndScrolling) {
    QStringList lines;
    for (int i = 1; i <= 60; ++i) {
        lines.append(QStringLiteral("line %1 of a long introduction").arg(i));
    }
    const struct {
        const char* what;
        QString message;
        bool scrolls;
    } cases[] = {
        {"sixty lines", lines.join(QLatin1Char('\n')), true},
        {"one word of 400 letters", QString(400, QLatin1Char('w')), false},
        {"a long link among words",
         QStringLiteral("see https://example.invalid/") + QString(2000, QLatin1Char('x')) +
             QStringLiteral(" and say hi"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContactsWindow f;
        f.core->requests = {{"u-ann", "u-ann", "pending", c.message, QDateTime::currentMSecsSinceEpoch()}};
        auto* page = new FriendRequestsPage();
        f.show(page, 480, 600);
        ASSERT_TRUE(spinUntil([&] { return page->requests().size() == 1; }));
        f.settle();
        // The tap target is the message label's parent, not the label.
        QWidget* tap = f.find("requestMessage")->parentWidget();
        QTest::mouseClick(tap, Qt::LeftButton, {}, QPoint(4, 4));
        QLabel* body = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (body = f.find<QLabel>("dialogBody")) != nullptr; }));
        // The dialog grows into place as it opens: its text is laid out again at each step.
        ASSERT_TRUE(spinUntil([&] {
            const ModalRoute* route = ModalRoute::of(body);
            return route != nullptr && route->findChildren<QAbstractAnimation*>().isEmpty();
        })) << "the dialog never finished opening";
        f.settle();
        EXPECT_EQ(body->text(), c.message);
        EXPECT_EQ(body->font().pixelSize(), 15);
        EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* scroll = f.find<QScrollArea>("dialogBodyScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->isAncestorOf(body));
        // Only cases expected to overflow demand a scroll range. The 400-letter word is only
        // required to fit.
        if (c.scrolls) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0)
                << "the message was cut instead of scrolling";
        }
        // Both the scroll area and the close button must lie inside the window.
        const QRect inWindow(scroll->mapTo(&f.window, QPoint(0, 0)), scroll->size());
        EXPECT_TRUE(f.window.rect().contains(inWindow));
        auto* close = f.find<QAbstractButton>("dialogClose");
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(f.window.rect().contains(QRect(close->mapTo(&f.window, QPoint(0, 0)), close->size())));

        // Every painted line lies inside the view, and scrolling down reaches the last one.
        const int view = scroll->viewport()->width();
        EXPECT_LE(body->width(), view);
        auto* document = body->findChild<QTextDocument*>();
        ASSERT_NE(document, nullptr);
        qreal widest = 0;
        qsizetype laidOut = 0;
        // Every line of every block is walked to find the widest line and the total number of
        // characters placed in lines.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
                laidOut += layout->lineAt(i).textLength();
            }
        }
        EXPECT_LE(widest, body->contentsRect().width()) << "a line runs past the dialog's edge";
        // Each newline ends a block and falls in no line, so the count is the length minus (blocks
        // - 1). Sixty lines make 60 blocks, so 59 newlines are not counted. The 400-letter word is
        // one block, so all 400 count.
        EXPECT_EQ(laidOut, c.message.size() - (document->blockCount() - 1))
            << "some text is laid out nowhere";
        // The label is at least as tall as its document, rounded up, so the last line is not cut
        // off.
        EXPECT_GE(body->height(), qCeil(document->size().height())) << "the text is cut at the bottom";
        // Scroll range plus viewport height must cover the label's height, or the bottom could
        // never come into view.
        EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(), body->height())
            << "the end of the text cannot be scrolled to";
    }
}

// The prekey was made 23h30m before the fixed time: 84,600,000 ms, or 1,800,000 ms short of a full
// day, so 0h 30m remains. The clock then moves on 30 minutes. A too_soon reply is shown as
// information, not as an error. A successful rotation resets the wait.
TEST(EditProfilePage, TheRotationRowWaitsADayAndSaysWhen) {
    ContactsWindow f;
    const qint64 now = 1'700'000'000'000;
    f.core->prekeyInfo = {{"public_key_hex", "AB12"},
                          {"create_time", double(now - (23 * 60 + 30) * 60'000LL)}};
    auto* page = new EditProfilePage();
    // The page reads the time through this clock, so the test decides what "now" is.
    page->setClock([] { return now; });
    f.show(page);
    ASSERT_TRUE(spinUntil([&] { return page->prekeyPublicKey() == "AB12"; }));
    EXPECT_EQ(page->rotationSubtitle(), l10n().nextRotationAvailableIn("0h 30m"));
    EXPECT_FALSE(page->rotationAllowed());
    page->setClock([] { return now + 30 * 60'000LL; });
    EXPECT_TRUE(page->rotationAllowed());
    // The core's own remaining time, 3h 10m, is what gets reported, not one the page works out
    // itself.
    f.core->rotateReply = {{"code", 400}, {"message", "too_soon:3h 10m"}};
    page->_rotatePrekey();
    ASSERT_TRUE(spinUntil([&] { return !page->rotating(); }));
    EXPECT_EQ(f.infos, QStringList{l10n().nextRotationAvailableIn("3h 10m")});
    EXPECT_TRUE(f.errors.isEmpty());
    f.core->rotateReply = {{"code", 0},
                           {"data", QJsonObject{{"public_key_hex", "CD34"}, {"create_time", double(now)}}}};
    page->_rotatePrekey();
    ASSERT_TRUE(spinUntil([&] { return page->prekeyPublicKey() == "CD34"; }));
    // The new key was made "now", so another rotation must wait again.
    EXPECT_FALSE(page->rotationAllowed());

    // A nickname of spaces counts as empty and is refused before anything is sent to the core.
    page->nicknameField()->setText("   ");
    page->_save();
    EXPECT_EQ(f.errors, QStringList{l10n().nicknameEmpty()});
    EXPECT_TRUE(f.core->calls("storage.http.updateMyProfile").isEmpty());
}

// The creation time comes from the core: only a whole number of milliseconds in the calendar's range
// is a time; anything else is read as no rotation yet, never cast out of range.
TEST(EditProfilePage, APrekeyTimeThatIsNoTimeCountsAsNone) {
    // Each create_time the core might send, paired with the time the page should read from it.
    // Anything that is not a whole, in-range number of milliseconds reads as 0.
    struct Case {
        const char* name;
        QJsonValue createTime;
        qint64 read;
    };
    const Case cases[] = {
        {"milliseconds", 1'700'000'000'000.0, 1'700'000'000'000},
        {"far beyond any date", 1e300, 0},
        {"negative", -5.0, 0},
        {"a fraction", 1.5, 0},
        {"a text", "1700000000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsWindow f;
        f.core->prekeyInfo = {{"public_key_hex", "AB12"}, {"create_time", c.createTime}};
        auto* page = new EditProfilePage();
        f.show(page);
        ASSERT_TRUE(spinUntil([&] { return page->prekeyPublicKey() == "AB12"; }));
        EXPECT_EQ(page->prekeyCreateTime(), c.read);
        // With no time, the last-rotated line shows an em dash.
        if (c.read == 0) {
            EXPECT_EQ(page->rotationSubtitle(), l10n().lastRotated(QStringLiteral("\u2014")));
        }
    }
}

// A profile save and an avatar upload overlap while writes are held. The second profile write must
// carry the nickname saved by the first, so the avatar change does not undo it.
TEST(EditProfilePage, OverlappingWritesStartFromTheLatestUser) {
    ContactsWindow f;
    User me = CurrentUser::get();
    me.avatarUrl = "file:///relay/avatars/old.jpg";
    CurrentUser::set(me);
    QTemporaryDir dir;
    const QString picture = dir.filePath("me.png");
    QImage(800, 600, QImage::Format_RGB32).save(picture);
    // The picker is given only the one saved picture path, so picking avatars here needs no
    // dialog.
    FilePicker::setInstance(std::make_unique<ListedPicker>(QStringList{picture}));
    f.core->held.insert("storage.http.updateMyProfile");
    auto* page = new EditProfilePage();
    f.show(page);
    // An avatar is already set, so the menu offers remove as well as change.
    EXPECT_EQ(page->avatarMenuEntries(), (QStringList{"change", "remove"}));
    page->nicknameField()->setText("Robin H");
    page->_save();
    page->pickAndUploadAvatar();
    // The only call waiting at first is the held nickname save.
    ASSERT_TRUE(spinUntil([&] { return f.core->pending.size() == 1; }));
    f.core->release(0);
    ASSERT_TRUE(spinUntil(
        [&] { return f.core->pending.size() == 1 && f.core->calls("http.uploadAvatar").size() == 1; }));
    testing_support::drainEvents();
    f.core->release(0);
    ASSERT_TRUE(spinUntil([&] { return CurrentUser::get().avatarUrl == "file:///relay/avatars/new.jpg"; }));
    // The avatar write built its user after the save had finished, so the nickname survives.
    EXPECT_EQ(CurrentUser::get().nickname, "Robin H") << "the avatar write did not undo the save";
    const auto writes = f.core->calls("storage.http.updateMyProfile");
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].body().value("nickname").toString(), "Robin H");
    // The picker is process-wide, so it is reset for the tests that follow.
    FilePicker::setInstance(nullptr);
}

// The avatar menu: Change avatar with its picture icon in the plain colours; Remove avatar, offered
// once an avatar is set, with its icon and text in the red accent.
TEST(EditProfilePage, TheAvatarMenusRemoveRowIsInTheRedAccent) {
    // An avatar is set so the remove row appears beside change.
    ContactsWindow f;
    User me = CurrentUser::get();
    me.avatarUrl = "file:///relay/avatars/old.jpg";
    CurrentUser::set(me);
    auto* page = new EditProfilePage();
    f.show(page);
    QTest::mouseClick(f.find<QWidget>("profileAvatar"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return f.find<QWidget>("avatar_remove") != nullptr; }));
    const ThemeTokens& t = Theme::of(page);
    struct Case {
        const char* row;
        QColor text;
        QColor icon;
    };
    for (const Case& c : {Case{"avatar_change", t.bodyLarge.color, t.listTile.iconColor},
                          Case{"avatar_remove", t.status.errorAccent, t.status.errorAccent}}) {
        SCOPED_TRACE(c.row);
        auto* tile = f.find<ListTile>(c.row);
        ASSERT_NE(tile, nullptr);
        auto* title = tile->findChild<QLabel*>(QStringLiteral("listTileTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), c.text);
        // The leading icon is drawn in its colour.
        QWidget* icon = nullptr;
        for (QWidget* child : tile->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The icon is taken as the visible direct child, other than the title, that is exactly
            // 22 by 22 pixels.
            if (child != title && child->isVisible() && child->width() == 22 && child->height() == 22) {
                icon = child;
            }
        }
        ASSERT_NE(icon, nullptr) << "no icon";
        const QImage look = icon->grab().toImage();
        bool drawn = false;
        for (int y = 0; y < look.height() && !drawn; ++y) {
            for (int x = 0; x < look.width() && !drawn; ++x) {
                // The icon counts as drawn in its colour if some fully opaque pixel matches that
                // colour exactly.
                drawn = look.pixelColor(x, y).rgb() == c.icon.rgb() && look.pixelColor(x, y).alpha() == 255;
            }
        }
        EXPECT_TRUE(drawn) << "the icon is not drawn in its colour";
    }
}

// The real Qt file dialog is used, forced to Qt's own widgets so file_dialog_driver can fill it
// in. The chosen file must then be uploaded and become the avatar.
TEST(EditProfilePage, TheAvatarChosenInTheRealDialogIsUploaded) {
    ContactsWindow f;
    QTemporaryDir dir;
    const QString picture = dir.filePath("me.png");
    QImage(300, 200, QImage::Format_RGB32).save(picture);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    FilePicker::setInstance(std::make_unique<QtFilePicker>());
    auto* page = new EditProfilePage();
    f.show(page);
    QTest::mouseClick(f.find<QWidget>("profileAvatar"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return f.find<QWidget>("avatar_change") != nullptr; }));
    // The menu closes before the dialog opens; the pick it started goes on.
    QMetaObject::invokeMethod(f.find<QWidget>("avatar_change"), "tapped");
    ASSERT_TRUE(file_dialog_driver::choose({picture}));
    ASSERT_TRUE(spinUntil([&] { return f.core->calls("http.uploadAvatar").size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return CurrentUser::get().avatarUrl == "file:///relay/avatars/new.jpg"; }));
    // The picker is process-wide, so it is reset for the tests that follow.
    FilePicker::setInstance(nullptr);
}

}  // namespace
