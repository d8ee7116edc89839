// Inviting, listing and creating groups on a fake core: who may be invited, a partial failure that a
// second send completes without inviting anyone twice, a failed list load that keeps its rows, and
// creation's refusals, budgets and hand-over to the chat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "groups_fixture.h"
#include "l10n/current_localizations.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_list_model.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/selected_chips_view.h"
#include "pages/shell/shell_services.h"
#include "rows_on_page.h"
#include "services/detached.h"
#include "ui/filled_text_field.h"
#include "ui/state_view.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

// Puts back the shell's services a test replaced, however the test ends.
struct ShellServicesGuard {
    // Copied when the guard is built, before the test changes anything, and assigned back by the
    // destructor, so the services are restored even when an ASSERT returns from the test early.
    ShellServices saved = ShellServices::current();
    ~ShellServicesGuard() { ShellServices::current() = saved; }
};

// Builds the user record the contact reads answer with: the avatar is always empty, and the remark
// is empty unless one is given.
QJsonObject user(const QString& id, const QString& nickname, const QString& remark = {}) {
    return {{"user_id", id}, {"nickname", nickname}, {"avatar_url", ""}, {"remark", remark}};
}

// Recent contacts Bea and Cid; friends Ann (a member already), Bea (with the friend's remark), Dan.
QJsonObject contactData() {
    // Bea is in both lists, so the tests can check that she shows once and under the friend
    // record's remark. Ann matches a member in answerReads' member list, and Cid is only a recent
    // contact.
    return {{"recent_contacts", QJsonArray{user("u-bea", "Bea"), user("u-cid", "Cid")}},
            {"all_friends",
             QJsonArray{user("u-ann", "Ann"), user("u-bea", "Bea", "Beatrix"), user("u-dan7X", "Dan")}},
            {"groups", QJsonArray{}}};
}

// Answers the reads of the invitation screen (asynchronous) and of the contact selector (synchronous)
// alike.
void answerReads(PollsFakeCore& core, const QJsonObject& contacts = contactData(),
                 QJsonObject contactsReply = {}) {
    // Captures the data by value because the handlers below outlive this call. Both the
    // synchronous hook and the asynchronous answers go through this one lambda, so the two paths
    // give the same replies.
    const auto answer = [contacts, contactsReply](const QString& method) {
        // The group's members are "u-me" as owner and "u-ann", so Ann is the friend who is already
        // in the group.
        if (method == QLatin1String("storage.getGroupMembersPaged")) {
            return PollsFakeCore::ok(
                QJsonArray{memberJson("u-me", "Me", "owner"), memberJson("u-ann", "Ann")});
        }
        if (method == QLatin1String("storage.getContactSelectData")) {
            // An empty contactsReply means the usual contact data. Any other reply, such as a
            // refusal, is returned unchanged.
            return contactsReply.isEmpty() ? PollsFakeCore::ok(contacts) : contactsReply;
        }
        // Every other method gets a bare success.
        return PollsFakeCore::ok();
    };
    // The second argument is ignored, so a synchronous read is answered by method name alone.
    core.onSync = [answer](const QString& method, const QString&) { return answer(method); };
    for (const char* method : {"storage.getGroupMembersPaged", "storage.getContactSelectData"}) {
        // `method` points at a string literal, so the captured pointer stays valid for as long as
        // the handler lives.
        core.answers[method] = [answer, method](const QJsonObject&) { return answer(method); };
    }
}

// Collects the user ids in row order, so comparing against an expected list checks the order as
// well as the set.
QStringList shownIds(const MemberListModel* model) {
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i) {
        out.append(model->memberAt(i)->userId);
    }
    return out;
}

// Counts only the calls recorded on the synchronous path. The tests use this to show that a read
// never blocked the GUI thread.
int syncCount(const PollsFakeCore& core, const QString& method) {
    return static_cast<int>(std::count_if(core.syncCalls.cbegin(), core.syncCalls.cend(),
                                          [&](const FakeHandler::Call& c) { return c.method == method; }));
}

// Opens the invitation screen for group "g1" and settles, so the reads have finished unless a test
// holds them. An empty memberIds makes the page read the members itself.
InviteMemberPage* openInvite(PollTestWindow& w, const QStringList& memberIds = {}) {
    auto* page = new InviteMemberPage("g1", "Hikers", memberIds);
    w.navigator->push(page);
    w.settle();
    return page;
}

TEST(InviteMemberPage, CandidatesAreFriendsNotYetMembersOnceEachInRecentOrder) {
    struct Case {
        const char* what;
        QStringList memberIds;
        int memberReads;
        QStringList expected;
    };
    // With no ids passed, the page reads the members (me and Ann), so the candidates are Bea and
    // Cid from the recents, then Dan. With only "u-cid" passed, Ann becomes a candidate and Cid
    // drops out, giving Bea, then the friends Ann and Dan.
    const Case cases[] = {
        {"members read by the page", {}, 1, {"u-bea", "u-cid", "u-dan7X"}},
        {"members passed in", {"u-cid"}, 0, {"u-bea", "u-ann", "u-dan7X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PollTestWindow w;
        answerReads(*w.core);
        InviteMemberPage* page = openInvite(w, c.memberIds);
        // Bea appears once, even though she is both a recent contact and a friend.
        EXPECT_EQ(shownIds(page->pane()->model()), c.expected);
        const auto reads = w.core->calls("storage.getGroupMembersPaged");
        EXPECT_EQ(reads.size(), c.memberReads);
        if (!reads.isEmpty()) {
            // The single member read asks for up to 10000 members in one page.
            EXPECT_EQ(reads.first().body()["limit"].toInt(), 10000);
        }
        // Nothing is read on the GUI thread's own time.
        EXPECT_EQ(syncCount(*w.core, "storage.getGroupMembersPaged"), 0);
        EXPECT_EQ(syncCount(*w.core, "storage.getContactSelectData"), 0);
        // The friend's record wins for a recent contact: the remark is the name.
        EXPECT_EQ(page->pane()->model()->memberAt(0)->displayName(), "Beatrix");
    }
}

TEST(InviteMemberPage, SearchMatchesNameOrIdInAnyCaseAndSaysWhyNothingShows) {
    PollTestWindow w;
    answerReads(*w.core);
    InviteMemberPage* page = openInvite(w);
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"BEAT", {"u-bea"}}, {"d-dan7x", {}}, {"an7x", {"u-dan7X"}}, {"", {"u-bea", "u-cid", "u-dan7X"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        page->searchField()->setText(c.query);
        EXPECT_EQ(shownIds(page->pane()->model()), c.expected);
    }
    // A query with no match shows the "no matching friends" message, not the "nobody to invite"
    // one checked in the next test.
    page->searchField()->setText("nobody");
    auto* empty = w.find<StateView>("inviteEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), l10n().noMatchingFriendsFound());
}

TEST(InviteMemberPage, WithEveryFriendInTheGroupThereIsNobodyToInvite) {
    PollTestWindow w;
    // The only friend is Ann, who is a member, so there are no candidates before any search is
    // typed.
    answerReads(*w.core, QJsonObject{{"recent_contacts", QJsonArray{}},
                                     {"all_friends", QJsonArray{user("u-ann", "Ann")}}});
    openInvite(w);
    auto* empty = w.find<StateView>("inviteEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), l10n().noFriendsToInvite());
}

TEST(InviteMemberPage, AFailedContactReadSaysSo) {
    PollTestWindow w;
    // The contact read is refused with this text, and that text is what the capsule must show.
    answerReads(*w.core, contactData(), PollsFakeCore::refused("Database locked"));
    InviteMemberPage* page = openInvite(w);
    EXPECT_EQ(w.capsule(), "Database locked");
    EXPECT_EQ(page->pane()->model()->rowCount(), 0);
}

TEST(InviteMemberPage, StandsWithItsSpinnerUntilBothReadsHaveAnswered) {
    PollTestWindow w;
    answerReads(*w.core);
    // Both reads are held, so each one waits in `pending` until it is released.
    w.core->held = {"storage.getGroupMembersPaged", "storage.getContactSelectData"};
    InviteMemberPage* page = openInvite(w);
    EXPECT_TRUE(page->loading());
    EXPECT_EQ(page->pane()->model()->rowCount(), 0);
    // The contacts are asked for only once the members are known.
    ASSERT_EQ(w.core->pending.size(), 1);
    EXPECT_EQ(w.core->pending.first().method, "storage.getGroupMembersPaged");
    w.core->release();
    w.settle();
    // Releasing the member read lets the contact read start. The page still shows its spinner
    // because only one of the two reads has answered.
    ASSERT_EQ(w.core->pending.size(), 1);
    EXPECT_TRUE(page->loading());
    w.core->release();
    w.settle();
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(shownIds(page->pane()->model()), (QStringList{"u-bea", "u-cid", "u-dan7X"}));
}

// Ticking friends one after another with quick clicks: the selection panel comes and grows with the
// picks, and no row moves, so each click lands on the friend the pointer was aimed at.
TEST(InviteMemberPage, TheRowsStayUnderThePointerAsTheSelectionGrows) {
    PollTestWindow w;
    QJsonArray friends;
    // Twelve friends and no recent contacts, so all rows come from the friend list in this order.
    for (int i = 0; i < 12; ++i) {
        friends.append(user(QStringLiteral("u-%1").arg(i), QStringLiteral("Friend number %1").arg(i)));
    }
    answerReads(*w.core,
                {{"recent_contacts", QJsonArray{}}, {"all_friends", friends}, {"groups", QJsonArray{}}});
    InviteMemberPage* page = openInvite(w);
    QListView* list = page->pane()->list();
    // The row places are captured once, before any click. Each later click aims at these saved
    // places, so a row that moved would send the click to the wrong friend.
    const auto before = rowsOnPage(page, list);
    ASSERT_EQ(before.size(), 12);
    ASSERT_GT(before[4].first, 0);
    // Aimed before the first click, as a quick hand does: enough picks for the chips to wrap.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        clickOnPage(w, page, before[i]);
        // After every click the rows must sit exactly where they were before the first one.
        EXPECT_EQ(rowsOnPage(page, list), before);
    }
    EXPECT_EQ(page->pane()->model()->selectedIds(), (QStringList{"u-0", "u-1", "u-2", "u-3", "u-4"}));
    auto* panel = w.find<QWidget>("inviteSelection");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // A fifth chip whose top is below zero-height means it went onto a second line, so the panel
    // had to grow taller while the rows stayed put.
    EXPECT_GT(page->chips()->chipRect(4).top(), 0) << "the chips never wrapped";
    EXPECT_TRUE(page->rect().contains(panel->geometry())) << "the panel is off the page";
}

TEST(InviteMemberPage, ASecondSendInvitesOnlyThoseTheFirstMissed) {
    PollTestWindow w;
    answerReads(*w.core);
    InviteMemberPage* page = openInvite(w);
    MemberListModel* model = page->pane()->model();
    // Send starts disabled because nobody is picked.
    EXPECT_EQ(w.find<QAbstractButton>("inviteSend")->isEnabled(), false);
    model->toggle("u-dan7X");
    model->toggle("u-bea");
    model->toggle("u-cid");
    w.settle();
    // The chips follow the order of the picks (Dan, Bea, Cid), so chip 1 is Bea, labelled by her
    // remark.
    ASSERT_EQ(page->chips()->chips().size(), 3);
    EXPECT_EQ(page->chips()->chips()[1].label, "Beatrix");

    bool cidRefused = true;
    // The flag is captured by reference, so the same handler refuses Cid in the first round and
    // accepts him once the test clears the flag.
    w.core->answers["chat.inviteMember"] = [&](const QJsonObject& body) {
        return body["invitee_user_id"] == "u-cid" && cidRefused ? PollsFakeCore::refused("Not your friend")
                                                                : PollsFakeCore::ok();
    };
    // Holding the invitations makes each one wait, which shows they are sent one at a time.
    w.core->held.insert("chat.inviteMember");
    ASSERT_TRUE(clickNamed(w, "inviteSend"));
    // One at a time, in the order picked, with the action replaced by progress.
    EXPECT_EQ(w.core->pending.size(), 1);
    EXPECT_EQ(w.find<QAbstractButton>("inviteSend"), nullptr);
    EXPECT_NE(w.find<QWidget>("inviteSpinner"), nullptr);
    // Each release answers the current invitation, and the page then sends the next one. The loop
    // ends when nothing more is queued.
    while (!w.core->pending.isEmpty()) {
        w.core->release();
        w.settle();
    }
    QStringList order;
    for (const auto& call : w.core->calls("chat.inviteMember")) {
        order.append(call.body()["invitee_user_id"].toString());
    }
    EXPECT_EQ(order, (QStringList{"u-dan7X", "u-bea", "u-cid"}));
    // Dan and Bea were invited and Cid was refused, so the message reports two invited and one
    // ignored.
    EXPECT_EQ(w.capsule(), l10n().invitedAndIgnored(2, 1));
    // Only the refused friend stays selected. The page stays open for a second try.
    EXPECT_EQ(model->selectedIds(), QStringList{"u-cid"});
    EXPECT_EQ(w.navigator->depth(), 2);
    // Those invited cannot be picked again.
    model->toggle("u-bea");
    EXPECT_EQ(model->selectedIds(), QStringList{"u-cid"});

    // With nothing held, the second round finishes within the settle below.
    w.core->held.clear();
    cidRefused = false;
    ASSERT_TRUE(clickNamed(w, "inviteSend"));
    w.settle();
    const auto calls = w.core->calls("chat.inviteMember");
    // Three calls from the first round plus one more: only Cid is sent again, and Dan and Bea are
    // not invited twice.
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls.last().body()["invitee_user_id"], "u-cid");
    EXPECT_EQ(w.capsule(), l10n().invitedFriendsCount(1));
    // When every pick has been invited, the page closes and the navigator is back to its base
    // page.
    EXPECT_EQ(w.navigator->depth(), 1);
}

// A reply that cannot be read raises on the way: the round stops there, the page says why with the
// error's own words, and whoever was invited before it leaves the selection.
TEST(InviteMemberPage, AnInvitationThatRaisesSaysWhyAndStopsTheRound) {
    PollTestWindow w;
    answerReads(*w.core);
    InviteMemberPage* page = openInvite(w);
    MemberListModel* model = page->pane()->model();
    for (const char* id : {"u-bea", "u-cid", "u-dan7X"}) {
        model->toggle(id);
    }
    // Cid's reply has neither the success nor the refusal shape, so reading it raises.
    w.core->answers["chat.inviteMember"] = [](const QJsonObject& body) {
        return body["invitee_user_id"] == "u-cid" ? QJsonObject{{"code", "busy"}, {"message", ""}}
                                                  : PollsFakeCore::ok();
    };
    ASSERT_TRUE(clickNamed(w, "inviteSend"));
    w.settle();
    // Bea's invitation went through and Cid's raised. Dan's was never sent because the round
    // stopped.
    EXPECT_EQ(w.core->calls("chat.inviteMember").size(), 2);
    EXPECT_EQ(w.capsule(), l10n().failedToSendInvite(l10n().replyUnreadable()));
    EXPECT_FALSE(page->sending());
    EXPECT_NE(w.find<QAbstractButton>("inviteSend"), nullptr);
    // Bea left the selection once she was invited. Cid and Dan stay selected for another try.
    EXPECT_EQ(model->selectedIds(), (QStringList{"u-cid", "u-dan7X"}));
    EXPECT_EQ(w.navigator->depth(), 2);
}

TEST(InviteMemberPage, ClosingWhileSendingStopsTheRest) {
    PollTestWindow w;
    answerReads(*w.core);
    InviteMemberPage* page = openInvite(w);
    page->pane()->model()->toggle("u-bea");
    page->pane()->model()->toggle("u-cid");
    w.core->held.insert("chat.inviteMember");
    // The click sends Bea's invitation, which is held. The page is then closed before that
    // invitation is answered.
    ASSERT_TRUE(clickNamed(w, "inviteSend"));
    w.navigator->pop();
    w.settle();
    w.core->release();
    w.settle();
    // Only Bea's call exists, so releasing her reply after the page closed did not go on to invite
    // Cid.
    EXPECT_EQ(w.core->calls("chat.inviteMember").size(), 1);
}

TEST(InviteMemberPage, AnUnreadableMemberListSaysSoAndStopsLoading) {
    PollTestWindow w;
    answerReads(*w.core);
    w.core->answers["storage.getGroupMembersPaged"] = [](const QJsonObject&) {
        // The reply succeeds but carries a string where a list of members is expected.
        return PollsFakeCore::ok("not a list");
    };
    InviteMemberPage* page = openInvite(w);
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(w.capsule().isEmpty());
    EXPECT_EQ(page->pane()->model()->rowCount(), 0);
    // With the members unreadable, the contact read is never started.
    EXPECT_TRUE(w.core->calls("storage.getContactSelectData").isEmpty());
}

TEST(InviteMemberPage, ClosedBeforeItsMemberListIsReadItAsksNothingMore) {
    PollTestWindow w;
    answerReads(*w.core);
    w.core->held = {"storage.getGroupMembersPaged"};
    openInvite(w);
    // The reply goes to be read; the page ends before it can resume.
    w.core->release();
    delete w.navigator;
    // Nulled so nothing later touches the deleted navigator.
    w.navigator = nullptr;
    testing_support::drainEventsAndWorkers();
    // No asynchronous handler is still waiting once the events and workers have been drained.
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);
    EXPECT_TRUE(w.core->calls("storage.getContactSelectData").isEmpty());
}

// Two groups whose names let the search tests match a part in the middle ("Hikers") and at the end
// ("Club").
QJsonArray twoGroups() {
    return {QJsonObject{{"local_group_id", "g1"}, {"name", "Weekend Hikers"}, {"member_count", 12}},
            QJsonObject{{"local_group_id", "g2"}, {"name", "Book Club"}, {"member_count", 3}}};
}

// Returns the first of the three named parts that the window contains, or an empty string when
// none is found.
QString shownPart(PollTestWindow& w) {
    for (const char* name : {"noGroupsYet", "noMatchingGroups", "groupList"}) {
        if (w.find<QWidget>(name) != nullptr) {
            return name;
        }
    }
    return {};
}

TEST(GroupListPage, AFailedLoadKeepsTheRowsAndSaysWhy) {
    PollTestWindow w;
    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Relay down");
    };
    auto* page = new GroupListPage();
    w.navigator->push(page);
    w.settle();
    // The first load is refused. There are no rows yet, so the page shows the "no groups yet"
    // state along with the error.
    EXPECT_EQ(w.capsule(), "Relay down");
    EXPECT_EQ(shownPart(w), "noGroupsYet");

    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) { return PollsFakeCore::ok(twoGroups()); };
    // Starts a reload without awaiting it. The settle that follows lets it finish.
    runDetached(page->loadGroups(), "t");
    w.settle();
    ASSERT_EQ(page->model()->rowCount(), 2);
    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Timed out");
    };
    runDetached(page->loadGroups(), "t");
    w.settle();
    EXPECT_EQ(w.capsule(), "Timed out");
    // The refused reload leaves the two rows from the earlier load, and the list stays shown.
    EXPECT_EQ(page->model()->rowCount(), 2);
    EXPECT_EQ(shownPart(w), "groupList");
}

TEST(GroupListPage, SearchIsAnyPartOfTheNameInAnyCase) {
    const struct {
        const char* query;
        bool haveGroups;
        int rows;
        const char* shown;
    } cases[] = {
        {"HIK", true, 1, "groupList"},
        {"club", true, 1, "groupList"},
        {"zzz", true, 0, "noMatchingGroups"},
        {"zzz", false, 0, "noGroupsYet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + (c.haveGroups ? " with groups" : " without"));
        PollTestWindow w;
        const QJsonArray groups = c.haveGroups ? twoGroups() : QJsonArray{};
        w.core->answers["http.getMyGroups"] = [groups](const QJsonObject&) {
            return PollsFakeCore::ok(groups);
        };
        auto* page = new GroupListPage();
        w.navigator->push(page);
        w.settle();
        page->searchField()->setText(c.query);
        w.settle();
        EXPECT_EQ(page->model()->rowCount(), c.rows);
        EXPECT_EQ(shownPart(w), c.shown);
    }
}

TEST(GroupListPage, ARowOpensItsChatAndLeavingCreationReloads) {
    PollTestWindow w;
    answerReads(*w.core);
    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) { return PollsFakeCore::ok(twoGroups()); };
    ShellServicesGuard guard;
    QStringList opened;
    // Builds the page through the factory and awaits the navigator's push, passing on its result.
    // When the factory returns nothing, the result is an empty QVariant.
    ShellServices::current().pushPage = [&](QWidget*,
                                            ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
        QWidget* page = make();
        if (page != nullptr) {
            co_return co_await w.navigator->push(page);
        }
        co_return QVariant();
    };
    ShellServices::current().chatPage = [&](const QString& type, const QString& id, const QString& title,
                                            const QString&, const QString&) -> QWidget* {
        // Records "type:id:title" and returns a placeholder named "chat", so the tests can find
        // the chat page on the navigator.
        opened.append(type + ":" + id + ":" + title);
        auto* chat = new QWidget();
        chat->setObjectName("chat");
        return chat;
    };
    auto* page = new GroupListPage();
    w.navigator->push(page);
    w.settle();
    page->openRow(1);
    w.settle();
    // Row 1 is "Book Club", and it opens as a "G" chat.
    EXPECT_EQ(opened, QStringList{"G:g2:Book Club"});
    w.navigator->pop();
    w.settle();

    ASSERT_TRUE(clickNamed(w, "groupListCreate"));
    ASSERT_NE(qobject_cast<CreateChatPage*>(w.navigator->top()), nullptr);
    // The only load so far is the first one, so opening the creation page does not reload the
    // list.
    EXPECT_EQ(w.core->calls("http.getMyGroups").size(), 1);
    w.navigator->pop();
    w.settle();
    // Leaving the creation page without creating anything still reloads the list behind it.
    EXPECT_EQ(w.core->calls("http.getMyGroups").size(), 2);

    // Created: the chat takes the creation page's place and the list behind reloads.
    w.core->answers["storage.http.createGroup"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(QJsonObject{{"local_group_id", "g9"}, {"name", "Trail Crew"}});
    };
    ASSERT_TRUE(clickNamed(w, "groupListCreate"));
    auto* create = qobject_cast<CreateChatPage*>(w.navigator->top());
    ASSERT_NE(create, nullptr);
    create->nameField()->setText("Trail Crew");
    ASSERT_TRUE(clickNamed(w, "createGroupSubmit"));
    EXPECT_EQ(w.navigator->top()->objectName(), "chat");
    // The depth counts the base page, the list and the chat, so the creation page was replaced
    // rather than left under the chat.
    EXPECT_EQ(w.navigator->depth(), 3);
    EXPECT_EQ(opened.last(), "G:g9:Trail Crew");
    EXPECT_EQ(w.core->calls("http.getMyGroups").size(), 3);
}

// A creation the core answers with success but no group: the page leaves as on success, so that a
// second press cannot make a second group, no failure is told, and the list behind reloads.
TEST(GroupListPage, ACreationAnsweredWithoutItsGroupLeavesAndReloads) {
    PollTestWindow w;
    answerReads(*w.core);
    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) { return PollsFakeCore::ok(twoGroups()); };
    // The creation succeeds but carries no group data.
    w.core->answers["storage.http.createGroup"] = [](const QJsonObject&) { return PollsFakeCore::ok(); };
    auto* list = new GroupListPage();
    w.navigator->push(list);
    w.settle();
    ASSERT_TRUE(clickNamed(w, "groupListCreate"));
    // A QPointer turns null when the page is destroyed, which is how the wait below sees the page
    // leave.
    QPointer<CreateChatPage> create = qobject_cast<CreateChatPage*>(w.navigator->top());
    ASSERT_NE(create, nullptr);
    create->nameField()->setText("Trail Crew");
    ASSERT_TRUE(clickNamed(w, "createGroupSubmit"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return create.isNull(); })) << "the creation page stayed";
    EXPECT_EQ(w.navigator->top(), list);
    // Nothing is told to the user, so the answer without a group is not reported as a failure.
    EXPECT_EQ(w.capsule(), QString());
    EXPECT_EQ(w.core->calls("storage.http.createGroup").size(), 1);
    EXPECT_TRUE(testing_support::spinUntil([&] { return w.core->calls("http.getMyGroups").size() == 2; }));
}

TEST(CreateChatPage, BlankNamesAreRefusedAndWhatIsSentIsTrimmed) {
    const struct {
        const char* what;
        QString name;
        QString description;
        QStringList pick;
        bool sent;
        QString sentName;
        QString sentDescription;
    } cases[] = {
        {"spaces only", "   ", "x", {}, false, {}, {}},
        {"empty", "", "", {}, false, {}, {}},
        {"padded, nobody picked", "  Trail Crew ", "  Saturdays  ", {}, true, "Trail Crew", "Saturdays"},
        {"with two friends", "Crew", "", {"u-cid", "u-bea"}, true, "Crew", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PollTestWindow w;
        answerReads(*w.core);
        // Every sent creation is refused, so the checks below see the page as it stands after a
        // refusal.
        w.core->answers["storage.http.createGroup"] = [](const QJsonObject&) {
            return PollsFakeCore::refused("Group name is taken");
        };
        auto* page = new CreateChatPage({});
        w.navigator->push(page);
        w.settle();
        page->nameField()->setText(c.name);
        page->descriptionField()->setPlainText(c.description);
        for (const QString& id : c.pick) {
            page->selector()->toggleUser(id);
        }
        ASSERT_TRUE(clickNamed(w, "createGroupSubmit"));
        const auto calls = w.core->calls("storage.http.createGroup");
        if (!c.sent) {
            EXPECT_TRUE(calls.isEmpty());
            // A blank name is refused with the name hint before any call is made.
            EXPECT_EQ(w.capsule(), l10n().groupNameHint());
            continue;
        }
        ASSERT_EQ(calls.size(), 1);
        const QJsonObject body = calls.first().body();
        EXPECT_EQ(body["group_name"], c.sentName);
        EXPECT_EQ(body["description"], c.sentDescription);
        EXPECT_EQ(body["group_avatar"], "");
        // The invited members keep the order of the picks, here Cid before Bea.
        EXPECT_EQ(body["invited_members"].toArray(), QJsonArray::fromStringList(c.pick));
        // Refused: the input and the page stay, and Create is offered again.
        EXPECT_EQ(w.capsule(), "Group name is taken");
        // The field keeps the input exactly as typed; only the copy that is sent is trimmed.
        EXPECT_EQ(page->nameField()->text(), c.name);
        EXPECT_EQ(page->selectedIds(), c.pick);
        EXPECT_EQ(w.navigator->top(), page);
        EXPECT_NE(w.find<QAbstractButton>("createGroupSubmit"), nullptr);
    }
}

TEST(CreateChatPage, OneCreationAtATime) {
    PollTestWindow w;
    answerReads(*w.core);
    // Holding the call keeps the first creation in progress while a second one is tried.
    w.core->held.insert("storage.http.createGroup");
    auto* page = new CreateChatPage({});
    w.navigator->push(page);
    w.settle();
    page->nameField()->setText("Crew");
    ASSERT_TRUE(clickNamed(w, "createGroupSubmit"));
    EXPECT_EQ(w.find<QAbstractButton>("createGroupSubmit"), nullptr);
    // Calls the creation directly, since the submit button is gone. No second call may go out.
    runDetached(page->_createChat(), "again");
    w.settle();
    EXPECT_EQ(w.core->calls("storage.http.createGroup").size(), 1);
    // Releasing the held call lets the first creation finish before the window is torn down.
    w.core->release();
    w.settle();
}

// The new group's chat takes the creation page's own place: a screen opened over it while the group was
// being made stays on top, with the chat beneath it.
TEST(CreateChatPage, TheNewChatTakesTheCreationPagesOwnPlace) {
    PollTestWindow w;
    // Saved by hand and assigned back at the end of the test.
    const ShellServices saved = ShellServices::current();
    answerReads(*w.core);
    ShellServices::current().chatPage = [](const QString&, const QString&, const QString&, const QString&,
                                           const QString&) -> QWidget* {
        auto* chat = new QWidget();
        chat->setObjectName("chat");
        return chat;
    };
    w.core->answers["storage.http.createGroup"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(QJsonObject{{"local_group_id", "g9"}, {"name", "Trail Crew"}});
    };
    w.core->held.insert("storage.http.createGroup");
    QPointer<CreateChatPage> page = new CreateChatPage({});
    w.navigator->push(page);
    w.settle();
    page->nameField()->setText("Trail Crew");
    ASSERT_TRUE(clickNamed(w, "createGroupSubmit"));
    // A screen is pushed over the creation page while the held creation is still waiting.
    auto* over = new QWidget();
    over->setObjectName("over");
    w.navigator->push(over);
    w.settle();
    w.core->release();
    w.settle();
    // Runs the pending deferred deletions now, so a page removed with deleteLater is already
    // destroyed when the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    // The three pages are the base, the chat where the creation page was, and the screen on top.
    ASSERT_EQ(w.navigator->depth(), 3);
    EXPECT_EQ(w.navigator->top(), over) << "the screen opened meanwhile was replaced";
    EXPECT_EQ(w.navigator->pageAt(1)->objectName(), "chat");
    // The chat sits under the screen that was opened meanwhile, so it is not visible.
    EXPECT_FALSE(w.navigator->pageAt(1)->isVisible());
    ShellServices::current() = saved;
}

// Types `count` times a character the test keyboard has no key for, as an input method would.
void typeWide(QWidget* field, const QString& character, int count) {
    for (int i = 0; i < count; ++i) {
        // Key code 0 with text makes the field insert the character itself, without needing a key
        // on the test keyboard. Only presses are sent, with no releases.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(field, &press);
    }
}

TEST(CreateChatPage, TheFieldsKeepTheirWeightedBudgets) {
    PollTestWindow w;
    answerReads(*w.core);
    auto* page = new CreateChatPage({});
    w.navigator->push(page);
    w.settle();
    // One wide character, which is a single QChar, so the sizes checked below count characters.
    const QString han(QChar(0x5C71));
    const struct {
        const char* what;
        bool description;
        int typed;
        int kept;
    } cases[] = {
        {"name of 16 wide characters", false, 16, 16},
        {"name of 17 wide characters", false, 17, 16},
        {"description of 256 wide characters", true, 256, 256},
        {"description of 257 wide characters", true, 257, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.description) {
            // Each case clears the field first and gives it focus, so the typed count starts from
            // an empty field.
            page->descriptionField()->clear();
            page->descriptionField()->setFocus();
            typeWide(page->descriptionField(), han, c.typed);
            EXPECT_EQ(page->descriptionField()->toPlainText().size(), c.kept);
        } else {
            page->nameField()->clear();
            page->nameField()->setFocus();
            typeWide(page->nameField(), han, c.typed);
            EXPECT_EQ(page->nameField()->text().size(), c.kept);
        }
    }
}

}  // namespace

// Return (or the keypad's Enter) on the current group row opens that group's chat, as a click does.
TEST(GroupListPage, ReturnOnTheCurrentRowOpensTheGroupAsAClickDoes) {
    PollTestWindow w;
    // Restores the shell services when the test ends, like ShellServicesGuard.
    struct Restore {
        ShellServices saved = ShellServices::current();
        ~Restore() { ShellServices::current() = saved; }
    } restore;
    QStringList opened;
    ShellServices::current().chatPage = [&opened](const QString& type, const QString& id, const QString&,
                                                  const QString&, const QString&) -> QWidget* {
        // Records only "type:id", which is enough to compare the click with the keys.
        opened.append(type + ":" + id);
        return new QWidget();
    };
    w.core->answers["http.getMyGroups"] = [](const QJsonObject&) { return PollsFakeCore::ok(twoGroups()); };
    auto* page = new GroupListPage();
    w.navigator->push(page);
    w.window.activateWindow();
    // Waits until the window is active, so the key clicks below reach the focused list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.settle();
    ASSERT_EQ(page->model()->rowCount(), 2);
    QListView* list = page->list();
    // Clicks the centre of row 1, "Book Club", to record what a click opens.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(page->model()->index(1, 0)).center());
    w.settle();
    ASSERT_EQ(opened.size(), 1) << "the click opened nothing";
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Closes the chat opened by the click or by the previous key, so the list is shown again.
        w.navigator->pop();
        w.settle();
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(page->model()->index(0, 0));
        // Starts at row 0 and moves down, so Return or Enter acts on row 1, the same row the click
        // used.
        QTest::keyClick(list, Qt::Key_Down);
        // Keypad Enter comes with the keypad modifier, the way a keypad sends it.
        QTest::keyClick(list, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        w.settle();
        // Return adds the second entry and Enter the third, and each entry must match the one the
        // click made.
        ASSERT_EQ(opened.size(), key == Qt::Key_Return ? 2 : 3) << "the key opened nothing";
        EXPECT_EQ(opened.last(), opened.first());
    }
}
