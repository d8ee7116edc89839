// The member screens on a fake core: removal in selection order with the ban flag, refusals that keep
// the selection, the owner never picked, the administrator toggle and lifting bans.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "groups_fixture.h"
#include "l10n/current_localizations.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_banned_members_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/shell/shell_services.h"
#include "rows_on_page.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "widgets/general_avatar.h"

namespace {

// The order matters below: in the admin page, which leaves the owner out, memberAt(0) is Adam and
// memberAt(1) is Bea.
QJsonArray fourMembers() {
    return {memberJson("o", "Olga", "owner"), memberJson("a", "Adam", "admin"), memberJson("b", "Bea"),
            memberJson("c", "Cid")};
}

// The management page of the four members, as the owner opens it.
GroupMemberManagePage* openManage(PollTestWindow& w) {
    // The answer is installed before the push, so the list request the page makes while settling
    // finds it.
    w.core->answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(fourMembers());
    };
    // The second argument is true here; a page opened with false, as in the failed-load test, lets
    // select-all pick nobody.
    auto* page = new GroupMemberManagePage("g1", true);
    w.navigator->push(page);
    w.settle();
    return page;
}

// Permanent Ban: its label bold and red, its box red when ticked, and a tap anywhere in its area (the
// box, the label, the hint) flips it.
TEST(GroupMemberManagePage, APermanentBanTapAnywhereInItsAreaFlipsIt) {
    PollTestWindow w;
    GroupMemberManagePage* page = openManage(w);
    // The removal bar shows once a member is chosen.
    page->pane()->model()->toggle("c");
    w.settle();
    const ThemeTokens& t = Theme::of(page);
    auto* label = page->findChild<QLabel*>(QStringLiteral("permanentBanLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), t.error);
    EXPECT_GE(label->font().weight(), QFont::Bold);
    auto* box = page->findChild<QAbstractButton*>(QStringLiteral("permanentBan"));
    ASSERT_NE(box, nullptr);
    bool expected = false;
    // expected flips with every click, so the hint is tried twice: it ticks the box on the first
    // click and unticks it on the last.
    for (const char* part : {"permanentBanHint", "permanentBanLabel", "permanentBan", "permanentBanHint"}) {
        SCOPED_TRACE(part);
        auto* target = page->findChild<QWidget*>(QString::fromLatin1(part));
        ASSERT_NE(target, nullptr);
        // Each part must be on screen, or a click on it would prove nothing about the tap.
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        expected = !expected;
        EXPECT_EQ(page->permanentBan(), expected);
        EXPECT_EQ(box->isChecked(), expected);
        if (expected) {
            // Only a ticked box is grabbed, and the pixel is compared with rgb(), so alpha is
            // ignored.
            const QImage look = box->grab().toImage();
            EXPECT_EQ(look.pixelColor(4, look.height() / 2 - 4).rgb(), t.error.rgb())
                << "the ticked box is not red";
        }
    }
}

// Selecting hides the search field (the title counts the selection instead) and shows the removal
// bar: the rows stay where they were, so a quick second click picks the member it was aimed at.
TEST(GroupMemberManagePage, TheRowsStayUnderThePointerWhenTheSelectionBegins) {
    PollTestWindow w;
    GroupMemberManagePage* page = openManage(w);
    QListView* list = page->pane()->list();
    // Positions are taken before any click, so the second click aims where Bea's row was when the
    // selection began.
    const auto before = rowsOnPage(page, list);
    ASSERT_EQ(before.size(), 4);
    // before[3] is Cid's row, and clicking it starts the selection.
    clickOnPage(w, page, before[3]);
    EXPECT_FALSE(page->pane()->searchField()->isVisible());
    EXPECT_EQ(rowsOnPage(page, list), before);
    clickOnPage(w, page, before[2]);
    // Cid then Bea: the selection keeps click order, not row order.
    EXPECT_EQ(page->pane()->model()->selectedIds(), (QStringList{"c", "b"}));
}

TEST(GroupMemberManagePage, RemovesTheSelectionInOrderWithTheBan) {
    PollTestWindow w;
    GroupMemberManagePage* page = openManage(w);
    MemberListModel* model = page->pane()->model();
    // The owner is listed too, though it cannot be picked.
    ASSERT_EQ(model->rowCount(), 4);
    model->toggle("c");
    // The owner's toggle is ignored, so "a" is appended after "c".
    model->toggle("o");
    model->toggle("a");
    EXPECT_EQ(model->selectedIds(), (QStringList{"c", "a"}));
    page->setPermanentBan(true);
    // A refusal keeps the page, the selection and the flag.
    w.core->answers["storage.http.removeMember"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Cannot remove the owner");
    };
    ASSERT_TRUE(clickNamed(w, "removeMembers"));
    ASSERT_TRUE(clickNamed(w, "dialogConfirm"));
    EXPECT_EQ(w.capsule(), "Cannot remove the owner");
    EXPECT_EQ(model->selectedIds(), (QStringList{"c", "a"}));
    EXPECT_TRUE(page->permanentBan());
    // Depth 2 means the management page is still on top; the success below pops it to 1.
    EXPECT_EQ(w.navigator->depth(), 2);
    const QJsonObject body = w.core->lastAsyncBody("storage.http.removeMember");
    // The refused request still carried the ids in selection order and the ban flag.
    EXPECT_EQ(body["member_user_ids"].toArray(), (QJsonArray{"c", "a"}));
    EXPECT_TRUE(body["permanent_ban"].toBool());
    // ok(2) gives the removed count, which leads the success text: "2 " followed by the localized
    // message.
    w.core->answers["storage.http.removeMember"] = [](const QJsonObject&) { return PollsFakeCore::ok(2); };
    ASSERT_TRUE(clickNamed(w, "removeMembers"));
    ASSERT_TRUE(clickNamed(w, "dialogConfirm"));
    EXPECT_EQ(w.capsule(), "2 " + l10n().membersRemovedSuccessfully());
    EXPECT_EQ(w.navigator->depth(), 1);
}

TEST(GroupMemberManagePage, AFailedLoadSaysSoAndAReaderPicksNobody) {
    PollTestWindow w;
    w.core->answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Not a member");
    };
    auto* page = new GroupMemberManagePage("g1", false);
    w.navigator->push(page);
    w.settle();
    EXPECT_EQ(w.capsule(), "Not a member");
    w.core->answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(fourMembers());
    };
    // Called directly now that the list is answered, to reload the same page.
    runDetached(page->loadMembers(), "t");
    w.settle();
    page->pane()->model()->toggleSelectAll();
    // A page opened with false has no selectable rows and no select-all control.
    EXPECT_TRUE(page->pane()->model()->selectedIds().isEmpty());
    EXPECT_EQ(w.find<QWidget>("membersSelectAll"), nullptr);
}

TEST(GroupAdminManagePage, PromotesAfterConfirmationAndCountsWithoutTheOwner) {
    PollTestWindow w;
    QJsonArray members = fourMembers();
    // Captured by reference, so the promote answer below can change Bea's role before the reload
    // reads the list.
    w.core->answers["storage.http.getGroupMemberList"] = [&](const QJsonObject&) {
        return PollsFakeCore::ok(members);
    };
    auto* page = new GroupAdminManagePage("g1");
    w.navigator->push(page);
    w.settle();
    EXPECT_EQ(page->pane()->model()->rowCount(), 3);
    // Admins over listed members: Adam alone of three. After Bea's promotion the reload gives 2 /
    // 3.
    EXPECT_EQ(page->countLine(), l10n().admin() + " 1 / 3");
    w.core->answers["chat.promoteToAdmin"] = [&](const QJsonObject&) {
        members[2] = memberJson("b", "Bea", "admin");
        return PollsFakeCore::ok();
    };
    // A copy, so both toggles below act on Bea as she was before the promotion.
    GroupMemberSimpleInfo bea = *page->pane()->model()->memberAt(1);
    ASSERT_EQ(bea.userId, "b");
    runDetached(page->toggleAdmin(bea), "t");
    // A second change while one runs does nothing.
    runDetached(page->toggleAdmin(bea), "t");
    w.settle();
    EXPECT_EQ(w.core->calls("chat.promoteToAdmin").size(), 1);
    EXPECT_EQ(w.capsule(), l10n().adminSet());
    EXPECT_EQ(page->countLine(), l10n().admin() + " 2 / 3");
    EXPECT_TRUE(page->pane()->model()->busyId().isEmpty());
    w.core->answers["chat.revokeAdmin"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Only the owner");
    };
    // memberAt(0) is Adam, an admin, so this toggle revokes, and the refusal still clears the busy
    // mark.
    runDetached(page->toggleAdmin(*page->pane()->model()->memberAt(0)), "t");
    w.settle();
    EXPECT_EQ(w.capsule(), "Only the owner");
    EXPECT_TRUE(page->pane()->model()->busyId().isEmpty());
}

TEST(GroupAdminManagePage, TheAvatarOpensTheMembersDetailsAndTheRowAsksWithTheirAvatar) {
    PollTestWindow w;
    w.core->answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(fourMembers());
    };
    // The services are shared, so this copy is put back at the end for later tests.
    const ShellServices saved = ShellServices::current();
    QStringList opened;
    ShellServices::current().userDetailPage = [&opened](const QString& id, const QString& name) -> QWidget* {
        opened.append(id + ":" + name);
        auto* page = new QWidget();
        page->setObjectName("userDetailStandIn");
        return page;
    };
    auto* page = new GroupAdminManagePage("g1");
    w.navigator->push(page);
    w.settle();
    QListView* list = page->pane()->list();
    // These are the viewport coordinates of Bea's row; avatarRect places the avatar inside it, in
    // the same coordinates the clicks use.
    const QRect row = list->visualRect(page->pane()->model()->index(1));
    ASSERT_EQ(page->pane()->model()->memberAt(1)->userId, "b");
    const QRect avatar = page->pane()->delegate()->avatarRect(row);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, avatar.center());
    w.settle();
    EXPECT_EQ(opened, QStringList{"b:Bea"});
    EXPECT_EQ(w.navigator->top()->objectName(), "userDetailStandIn");
    // An avatar tap opens the details only, with no confirmation.
    EXPECT_EQ(w.find<QWidget>("dialogConfirm"), nullptr);
    w.navigator->pop();
    w.settle();

    // 80 pixels right of the avatar, on its centre line, hits the row outside the avatar, which
    // asks for confirmation.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(avatar.right() + 80, avatar.center().y()));
    w.settle();
    EXPECT_EQ(opened.size(), 1);
    auto* shown = w.find<GeneralAvatar>("confirmAvatar");
    ASSERT_NE(shown, nullptr) << "the confirmation shows the member's avatar";
    // The confirmation's avatar carries Bea's initial and a disc of radius 16.
    EXPECT_EQ(shown->initial(), "B");
    EXPECT_EQ(shown->discRadius(), 16);
    ASSERT_TRUE(clickNamed(w, "dialogCancel"));
    EXPECT_TRUE(w.core->calls("chat.promoteToAdmin").isEmpty());
    ShellServices::current() = saved;
}

TEST(GroupBannedMembersPage, LiftsTheSelectedBansAndReloads) {
    PollTestWindow w;
    // One load on opening and one after the unblock.
    int loads = 0;
    w.core->answers["storage.http.getBannedGroupMembers"] = [&](const QJsonObject&) {
        ++loads;
        return PollsFakeCore::ok(QJsonArray{memberJson("x", "Xan"), memberJson("y", "Yul")});
    };
    auto* page = new GroupBannedMembersPage("g1");
    w.navigator->push(page);
    w.settle();
    MemberListModel* model = page->pane()->model();
    model->toggle("y");
    model->toggleSelectAll();
    // Select-all after "y" appends the rest in row order, so "x" follows.
    EXPECT_EQ(model->selectedIds(), (QStringList{"y", "x"}));
    ASSERT_TRUE(clickNamed(w, "unblockMembers"));
    ASSERT_TRUE(clickNamed(w, "dialogConfirm"));
    EXPECT_EQ(w.capsule(), l10n().unblockedSuccessfully());
    EXPECT_EQ(w.core->lastAsyncBody("storage.http.unblockGroupMembers")["member_user_ids"].toArray(),
              (QJsonArray{"y", "x"}));
    EXPECT_TRUE(model->selectedIds().isEmpty());
    // The success cleared the selection and reloaded the list.
    EXPECT_EQ(loads, 2);
}

}  // namespace
