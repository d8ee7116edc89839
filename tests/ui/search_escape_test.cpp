// Every search field, in its real page: the first Escape clears a typed query and
// leaves the page where it is; the next closes the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

#include "contacts_window.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/invite_member_page.h"
#include "pages/shell/message_search_page.h"
#include "poll_test_window.h"

namespace {

// A page shown over another in an active window, and its search field.
struct Shown {
    // Holds the test window (a PollTestWindow or a ContactsWindow) with its type erased, so both
    // kinds fit one struct and the window and its navigator live as long as the Shown does.
    std::shared_ptr<void> keep;
    QWidget* window = nullptr;
    Navigator* navigator = nullptr;
    // A QPointer, so it turns null if an Escape deletes the page; the check after the first Escape
    // depends on that to tell a closed page from one still shown.
    QPointer<QWidget> page;
};

Shown inGroups(QWidget* page) {
    auto w = std::make_shared<PollTestWindow>();
    w->navigator->push(page);
    w->settle();
    // The page goes straight onto the poll window's navigator, and settle() lets the push finish
    // before the case looks for the field.
    return {w, &w->window, w->navigator, page};
}

Shown inContacts(QWidget* page) {
    auto w = std::make_shared<ContactsWindow>();
    // A blank page is pushed first, so the searched page has one below it and the second Escape
    // has somewhere to go back to.
    w->navigator->push(new QWidget());
    w->show(page);
    return {w, &w->window, w->navigator, page};
}

// Events are drained, the navigator is given up to 3000 ms to end its transition, then drained
// again, so work posted as the transition ends (deletions, focus moves) is done before the checks.
void settle(Navigator* navigator) {
    testing_support::drainEvents();
    testing_support::spinUntil([navigator] { return !navigator->isAnimating(); }, 3000);
    testing_support::drainEvents();
}

TEST(SearchEscape, TheFirstEscapeClearsTheQueryAndTheNextClosesThePage) {
    struct Case {
        const char* name;
        std::function<Shown()> show;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"group list", [] { return inGroups(new GroupListPage()); }, "groupListSearch"},
        {"invite members", [] { return inGroups(new InviteMemberPage("g1", "Hikers", {})); }, "inviteSearch"},
        {"manage members", [] { return inGroups(new GroupMemberManagePage("g1", true)); }, "memberSearch"},
        {"manage admins", [] { return inGroups(new GroupAdminManagePage("g1")); }, "memberSearch"},
        {"new chat", [] { return inGroups(new CreateChatPage({})); }, "selectorSearch"},
        {"contacts", [] { return inContacts(new ContactsPage()); }, "contactsSearch"},
        {"add friend", [] { return inContacts(new AddFriendPage()); }, "addFriendSearch"},
        {"message search", [] { return inContacts(new MessageSearchPage()); }, "searchField"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown = c.show();
        shown.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown.window));
        // Looked up by object name only among the page's own children; a QPointer, so it goes null
        // if the page and the field are deleted.
        QPointer<QLineEdit> field = shown.page->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        // The click lands 20 px in and halfway down, inside the text area, so the field takes the
        // keyboard as it would from a user.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
        ASSERT_EQ(QApplication::focusWidget(), field.data());
        QTest::keyClicks(field, QStringLiteral("zz"));
        ASSERT_EQ(field->text(), QStringLiteral("zz"));

        // Escape goes to whatever has the keyboard, not straight to the field, so it takes the
        // path a user's key takes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle(shown.navigator);
        // A gone page or field ends this case with a failure, since the checks below would
        // otherwise reach into a deleted field.
        if (shown.navigator->top() != shown.page.data() || field == nullptr) {
            ADD_FAILURE() << "the first Escape closed the page, it only clears the query";
            continue;
        }
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(QApplication::focusWidget(), field.data())
            << "the field keeps the keyboard for a new query";

        // The field is now empty, so this Escape is expected to close the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle(shown.navigator);
        EXPECT_NE(shown.navigator->top(), shown.page.data()) << "the empty field's Escape closes the page";
    }
}

}  // namespace
