/*
 * Exercises the group chat page and its member sheet against the chat window fixture's fake core.
 * Page info, members and stored history are planted in the core before a page opens. Tests then
 * read the title, composer, banners, timeline and sheet rows. The core's hold, release and refuse
 * control when and whether async calls answer, and global events emitted by the tests make an open
 * page reload. The member-sheet tests page through thirty members at a time, check that earlier
 * rows stay the same widgets with the same geometry, and sample pixels for the id font, initial
 * disc, divider and role-chip contrast.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include "chat_window.h"
#include "common/event_bus.h"
#include "fixed_width.h"
#include "libso/kv_keys.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/chat/message_list_view.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Builds the page payload the core returns for g1. The defaults give an active group that the user
// has joined as a plain member, with no slow mode and no pending join requests, so each test
// changes only the field it is about.
QJsonObject pageInfo(const QString& status = "active", const QString& memberStatus = "joined",
                     const QString& role = "member", int slowMode = 0, int pending = 0) {
    return {{"group_info", QJsonObject{{"local_group_id", "g1"},
                                       {"name", "Climbers"},
                                       {"status", status},
                                       {"slow_mode_interval", slowMode},
                                       {"member_count", 3}}},
            {"my_member_info", QJsonObject{{"role", role}, {"status", memberStatus}}},
            {"pending_request_count", pending}};
}

// When groupNick is set, the page and the sheet show it ahead of the nickname, as Annie and Boss
// below show.
GroupMemberSimpleInfo member(const QString& id, const QString& nick, const QString& groupNick = {},
                             const QString& role = "member") {
    GroupMemberSimpleInfo m;
    m.userId = id;
    m.nickname = nick;
    m.groupNickname = groupNick;
    m.role = role;
    return m;
}

class GroupChatTest : public ::testing::Test, public ChatWindowFixture {
protected:
    // Every test starts with g1 holding three members (me; ann as owner, nicknamed Annie; bo as
    // admin) and sixty stored messages from ann. The page shows fifty of them.
    GroupChatTest() {
        core->groupPageInfo.insert("g1", pageInfo());
        core->groupMembers.insert("g1", {member("me", "Myself"), member("ann", "Ann", "Annie", "owner"),
                                         member("bo", "Bo", "", "admin")});
        core->store.insert("g1", makeHistory("g1", "ann", 60, "G"));
    }
    GroupChatPage* open() {
        page = new GroupChatPage("g1", "Climbers (title)");
        navigator->push(page);
        show();
        // Waits for whichever comes first, the enter call or the page info. The result is not
        // checked, so tests that refuse or hold calls still go on.
        spinUntil(
            [&] { return core->asyncCount("chat.enterGroup") > 0 || page->groupPageInfo().has_value(); });
        drainEvents();
        return page;
    }
    // The group's screen open with a member sheet of `count` members "user<i>" named "Member <i>",
    // shown 400 x 600 with its first page in.
    MemberListSheet* openSheetOf(int count) {
        QList<GroupMemberSimpleInfo> many;
        for (int i = 0; i < count; ++i) {
            many.append(member(QString("user%1").arg(i), QString("Member %1").arg(i)));
        }
        core->groupMembers["g1"] = many;
        // The page is opened only once, so this can be called again while the same page stays
        // open.
        if (page == nullptr) {
            open();
        }
        auto* sheet = new MemberListSheet("g1", count);
        sheet->resize(400, 600);
        sheet->show();
        // The wait's result is not checked here; callers assert the thirty-member first page
        // themselves.
        spinUntil([&] { return sheet->members().size() == 30 && !sheet->pageLoading(); });
        return sheet;
    }
    GroupChatPage* page = nullptr;
};

// The sheet's member rows from the top down, as the column shows them.
QList<QWidget*> rowsFromTheTop(MemberListSheet* sheet) {
    // findChildren gives no screen order, so the rows are sorted by their top edge mapped into the
    // sheet.
    QList<QWidget*> list = sheet->findChildren<QWidget*>("memberRow");
    std::sort(list.begin(), list.end(), [&](QWidget* a, QWidget* b) {
        return a->mapTo(sheet, QPoint()).y() < b->mapTo(sheet, QPoint()).y();
    });
    return list;
}

TEST_F(GroupChatTest, OpensWithPageInfoMembersAndEntersTheGroup) {
    open();
    ASSERT_TRUE(spinUntil([&] { return page->members().size() == 3; }));
    EXPECT_EQ(core->asyncCount("chat.enterGroup"), 1);
    // Sixty stored, fifty shown: the first page holds fifty messages.
    EXPECT_EQ(page->timeline().count(), 50);
    auto* title = page->findChild<ChatTitle*>("chatTitle");
    EXPECT_EQ(title->name(), "Climbers");
    // The count comes from member_count in the page info.
    EXPECT_EQ(title->subtitle(), "3 members");
    EXPECT_TRUE(page->membersButton()->isVisible());
    EXPECT_TRUE(page->settingsButton()->isVisible());
    // Sender names come from the member map: the group nickname first.
    EXPECT_EQ(page->rowParams(0).senderName, std::optional<QString>("Annie"));
    EXPECT_TRUE(page->rowParams(0).isGroup);
}

TEST_F(GroupChatTest, SlowModeHoldsAMemberBackAndCountsDown) {
    // Thirty-second slow mode, last send ten seconds ago: twenty seconds remain.
    core->groupPageInfo["g1"] = pageInfo("active", "joined", "member", 30);
    const qint64 lastSent = QDateTime::currentSecsSinceEpoch() - 10;
    core->kv.insert(KvKey::slowModeLastSentPrefix + "g1", double(lastSent));
    open();
    ASSERT_TRUE(spinUntil([&] { return page->slowModeRemaining() > 0; }));
    // A loaded machine may take a second or two to get here; the countdown runs on the real clock.
    const int remaining = page->slowModeRemaining();
    // waited is the time lost beyond the planted ten seconds. For example, opening one second late
    // gives waited 1, so remaining must be at least 18. The extra second of slack covers rounding.
    const qint64 waited = QDateTime::currentSecsSinceEpoch() - lastSent - 10;
    EXPECT_GE(remaining, 19 - waited);
    EXPECT_LE(remaining, 20);
    EXPECT_TRUE(page->isHeldBack());
    EXPECT_TRUE(page->composer()->slowModeRing()->isVisible());
    EXPECT_FALSE(page->composer()->attachButton()->isEnabled());
    // Progress is the elapsed share of the interval. With 20 of 30 seconds left that is 1/3, and
    // it only grows as time passes, hence the lower bound on the next line.
    EXPECT_NEAR(page->composer()->slowModeRing()->progress(), (30.0 - remaining) / 30, 0.05);
    EXPECT_GE(page->composer()->slowModeRing()->progress(), 1.0 / 3 - 0.05);
    const int before = page->slowModeRemaining();
    // Within three seconds the countdown must tick down at least once on the real clock.
    ASSERT_TRUE(spinUntil([&] { return page->slowModeRemaining() < before; }, 3000));

    page->composer()->field()->setFocus();
    QTest::keyClicks(page->composer()->field(), "hi");
    // Return while held back sends nothing; instead the page reports a "Please wait" info.
    QTest::keyClick(page->composer()->field(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.sendPlainTextChat"), 0);
    ASSERT_FALSE(infos.isEmpty());
    EXPECT_TRUE(infos.last().startsWith("Please wait"));
    EXPECT_FALSE(page->sendCheck());
}

TEST_F(GroupChatTest, AnAdministratorIsNeverHeldBackAndASendRecordsTheTime) {
    core->groupPageInfo["g1"] = pageInfo("active", "joined", "admin", 30);
    // The same send ten seconds ago as above, but the admin role exempts the user from slow mode.
    core->kv.insert(KvKey::slowModeLastSentPrefix + "g1", double(QDateTime::currentSecsSinceEpoch() - 10));
    open();
    drainEvents();
    EXPECT_FALSE(page->isHeldBack());
    EXPECT_FALSE(page->composer()->slowModeRing()->isVisible());
    page->composer()->field()->setFocus();
    QTest::keyClicks(page->composer()->field(), "admins talk");
    QTest::keyClick(page->composer()->field(), Qt::Key_Return);

    ASSERT_TRUE(spinUntil([&] { return page->composer()->text().isEmpty(); }));
    EXPECT_EQ(core->lastAsyncBody("net.sendPlainTextChat").value("chat_type").toString(), "G");
    // After the send the page stores the current time under the slow-mode key. One second of slack
    // covers a clock tick in between.
    ASSERT_TRUE(spinUntil([&] {
        return qAbs(core->kv.value(KvKey::slowModeLastSentPrefix + "g1").toDouble() -
                    QDateTime::currentSecsSinceEpoch()) <= 1;
    }));
}

TEST_F(GroupChatTest, NoticesReplaceTheComposer) {
    // Each case either plants page info or removes it so the info request fails. It then expects a
    // notice and a number of enter calls: a disbanded group or one the user has left is never
    // entered, while missing info still leads to one enter.
    struct Case {
        QJsonObject info;
        bool refuseInfo;
        QString notice;
        int enterCalls;
    } cases[] = {
        {pageInfo("disbanded"), false, "Group has been disbanded", 0},
        {pageInfo("active", "left"), false, "You are not a member of this group", 0},
        {{}, true, "You are not a member of this group", 1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so enterCalls counts only this case's page.
        core->asyncCalls.clear();
        if (c.refuseInfo) {
            core->groupPageInfo.remove("g1");
        } else {
            core->groupPageInfo["g1"] = c.info;
        }
        open();
        drainEvents();
        EXPECT_EQ(page->lockedNotice(), c.notice);
        EXPECT_FALSE(page->composer()->isVisible());
        EXPECT_EQ(core->asyncCount("chat.enterGroup"), c.enterCalls);
        // Closes this case's page before the next case opens a new one.
        close(page);
    }
}

// Disbanded while open: the header counts no members any more and the rows' polls offer no closing.
TEST_F(GroupChatTest, ADisbandedGroupCountsNoMembersAndItsPollsOfferNoClosing) {
    open();
    ASSERT_TRUE(spinUntil([&] { return page->members().size() == 3; }));
    auto* title = page->findChild<ChatTitle*>("chatTitle");
    EXPECT_EQ(title->subtitle(), "3 members");
    EXPECT_FALSE(page->rowParams(0).chatClosed);
    core->groupPageInfo["g1"] = pageInfo("disbanded");
    // The DB-load event for g1 makes the open page read its info again and pick up the disbanded
    // status.
    emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
    ASSERT_TRUE(spinUntil([&] { return page->lockedNotice() == "Group has been disbanded"; }));
    drainEvents();
    EXPECT_EQ(title->subtitle(), "") << "a disbanded group still counts its members";
    EXPECT_TRUE(page->rowParams(0).chatClosed);
}

TEST_F(GroupChatTest, EnteringFailsWithARetryBannerAndAReconnectWhileEnteringStartsNoSecond) {
    core->refuse.insert("chat.enterGroup", {7, "Relay unreachable"});
    open();
    ASSERT_TRUE(spinUntil([&] { return !page->enterError().isEmpty(); }));
    drainEvents();
    EXPECT_TRUE(page->enterBanner()->isVisible());
    // The banner puts the refusal's text in brackets ahead of the fixed failure sentence.
    EXPECT_EQ(page->enterBanner()->text(), "[Relay unreachable] Failed to fetch messages");
    core->refuse.remove("chat.enterGroup");
    // Held so that the retried enter stays in flight.
    core->hold = true;
    page->enterBanner()->retryButton()->click();
    drainEvents();
    EXPECT_TRUE(page->isEntering());
    // A connection status event arrives while entering. The count of two (the refused enter plus
    // the retry) shows it started no third.
    emitGlobalEvent(GlobalEventType::wsConnectStatus, QStringLiteral(R"({"status":2})"));
    drainEvents();
    EXPECT_EQ(core->asyncCount("chat.enterGroup"), 2);
    core->hold = false;
    core->release();
    ASSERT_TRUE(spinUntil([&] { return !page->isEntering(); }));
    drainEvents();
    EXPECT_FALSE(page->enterBanner()->isVisible());
}

TEST_F(GroupChatTest, TheGearBadgeReadsNinetyNinePlus) {
    // 150 pending requests exceed what the badge shows, so it reads "99+".
    core->groupPageInfo["g1"] = pageInfo("active", "joined", "owner", 0, 150);
    open();
    drainEvents();
    EXPECT_EQ(page->settingsButton()->badgeText(), "99+");
    core->groupPageInfo["g1"] = pageInfo("active", "joined", "owner", 0, 0);
    // The processed-request event makes the page fetch its info again; with zero pending, the
    // badge empties.
    emitGlobalEvent(GlobalEventType::groupJoinRequestProcessed,
                    QVariant::fromValue(QJsonObject{{"local_group_id", "g1"}}));
    ASSERT_TRUE(spinUntil([&] { return page->settingsButton()->badgeText().isEmpty(); }));
}

TEST_F(GroupChatTest, OlderHistoryComesFromTheServerWhenTheStoreHasNone) {
    // Fifty stored messages are exactly the first page, so anything older must come from the
    // server.
    core->store["g1"] = makeHistory("g1", "ann", 50, "G");
    QList<Message> older;
    for (int i = 0; i < 30; ++i) {
        older.append(makeMessage("g1", "bo", QString("s%1").arg(i), -1000 * (i + 1), "from the server", "G"));
    }
    core->serverPages = {older};
    open();
    testing_support::await(page->_loadOlderMessages());
    // 50 from the store plus 30 from the server.
    EXPECT_EQ(page->timeline().count(), 80);
    EXPECT_EQ(core->asyncCount("chat.pullGroupMessagesBefore"), 1);
    const QJsonObject pull = core->lastAsyncBody("chat.pullGroupMessagesBefore");
    EXPECT_EQ(pull.value("before_uuid").toString(), "srv-m000001");
    EXPECT_EQ(pull.value("limit").toInt(), 50);
    // Thirty came back for a limit of fifty, yet paging continues; only the empty pull below ends
    // it.
    EXPECT_TRUE(page->timeline().hasMore);
    // The next pull brings nothing: paging ends.
    testing_support::await(page->_loadOlderMessages());
    EXPECT_FALSE(page->timeline().hasMore);
    EXPECT_EQ(core->asyncCount("chat.pullGroupMessagesBefore"), 2);
}

TEST_F(GroupChatTest, AWindowEmptiedWhileTheServerIsAskedEndsPagingQuietly) {
    // The store holds exactly the first page; the server pull is held while a reload reads nothing.
    core->store["g1"] = makeHistory("g1", "ann", 50, "G");
    QList<Message> older;
    for (int i = 0; i < 5; ++i) {
        older.append(makeMessage("g1", "bo", QString("s%1").arg(i), -1000 * (i + 1), "from the server", "G"));
    }
    core->serverPages = {older};
    open();
    core->hold = true;
    bool done = false;
    // The page and the flag are passed as parameters rather than captured, so the coroutine frame
    // holds its own copies while it runs detached.
    runDetached(
        [](GroupChatPage* p, bool* finished) -> QCoro::Task<void> {
            co_await p->_loadOlderMessages();
            *finished = true;
        }(page, &done),
        "older messages under test");
    // The server pull is now waiting on the held core.
    ASSERT_TRUE(spinUntil([&] { return core->pending() > 0; }));
    // Emptying the store and announcing a reload empties the timeline while the pull is still
    // waiting.
    core->store["g1"].clear();
    emitGlobalEvent(GlobalEventType::chatLoadFromDB, QVariant::fromValue(QStringLiteral("g1")));
    ASSERT_TRUE(spinUntil([&] { return page->timeline().isEmpty(); }));
    // Counts store reads bounded by less_than_ts, that is, reads of an older page.
    const auto olderReads = [&] {
        int n = 0;
        for (const auto& c : core->syncCalls) {
            n += c.method == "storage.getMessages" && c.body().contains("less_than_ts") ? 1 : 0;
        }
        return n;
    };
    const int readsBefore = olderReads();
    core->hold = false;
    core->release();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(olderReads(), readsBefore) << "no page is read before a cursor that is not there";
    EXPECT_TRUE(page->timeline().isEmpty());
    // The loading flag is cleared even though the pull ended with nothing to add.
    EXPECT_FALSE(page->timeline().isLoadingOlder);
}

TEST_F(GroupChatTest, MemberSheetPagesThirtyAtATimeAndSearchesAfterThePause) {
    QList<GroupMemberSimpleInfo> many;
    for (int i = 0; i < 65; ++i) {
        // Long ids exercise the shortened id line checked below.
        many.append(member(QString("user%1-abcdefghijklmnop").arg(i), QString("Member %1").arg(i)));
    }
    many[0].groupNickname = "Boss";
    many[0].role = "owner";
    core->groupMembers["g1"] = many;
    open();
    auto* sheet = new MemberListSheet("g1", 65);
    sheet->resize(400, 600);
    sheet->show();
    ASSERT_TRUE(spinUntil([&] { return sheet->members().size() == 30; }));
    testing_support::await(sheet->_loadMore());
    testing_support::await(sheet->_loadMore());
    // 30 + 30 + 5 after two more loads.
    EXPECT_EQ(sheet->members().size(), 65);
    EXPECT_FALSE(sheet->hasMore());
    const int calls = core->asyncCount("storage.getGroupMembersPaged");
    // A load after the end makes no further call.
    testing_support::await(sheet->_loadMore());
    EXPECT_EQ(core->asyncCount("storage.getGroupMembersPaged"), calls);
    EXPECT_EQ(MemberListSheet::shownName(sheet->members()[0]), "Boss");
    EXPECT_EQ(MemberListSheet::secondLine(sheet->members()[0]), "Member 0");
    // Without a group nickname the plain nickname is the shown name, and there is no second line.
    EXPECT_EQ(MemberListSheet::secondLine(sheet->members()[1]), QString());
    // user0-abcdefghijklmnop keeps its first eight and last eight characters around three dots.
    EXPECT_EQ(MemberListSheet::idLine(sheet->members()[0]), "user0-ab...ijklmnop");
    // The id has a small monospace line of its own; a member without a picture gets its initial on
    // the primary container colour; the search field starts with a search symbol.
    QWidget* first = sheet->findChildren<QWidget*>("memberRow").value(0);
    ASSERT_NE(first, nullptr);
    auto* id = first->findChild<QLabel*>("memberIdLine");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->text(), "user0-ab...ijklmnop");
    EXPECT_TRUE(testing_support::drawsFixedWidth(id->font())) << "monospace";
    EXPECT_LT(QFontInfo(id->font()).pixelSize(),
              QFontInfo(first->findChild<QLabel*>("listTileTitle")->font()).pixelSize());
    QWidget* disc = first->findChild<QWidget*>("memberInitial");
    ASSERT_NE(disc, nullptr);
    const QImage drawn = disc->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(6, 20).rgb(), Theme::of(disc).primaryContainer.rgb());
    EXPECT_NE(sheet->searchField()->findChild<QAction*>("memberSearchIcon"), nullptr);

    sheet->searchField()->setText("Member 6");
    ASSERT_TRUE(spinUntil([&] { return sheet->query() == "Member 6" && !sheet->pageLoading(); }));
    drainEvents();
    // "Member 6" matches member 6 and members 60 to 64.
    EXPECT_EQ(sheet->members().size(), 6);  // 6, 60..64
    // A search starts again from offset 0 instead of continuing the earlier paging.
    EXPECT_EQ(core->lastAsyncBody("storage.getGroupMembersPaged").value("offset").toInt(), 0);
    delete sheet;
}

// A new page adds only its own rows: the rows already shown are the same widgets afterwards, in the
// same order, with the new ones after them; a search starts the rows afresh.
TEST_F(GroupChatTest, AMemberSheetPageAddsOnlyItsRowsAndASearchStartsAfresh) {
    MemberListSheet* sheet = openSheetOf(65);
    ASSERT_TRUE(sheet->members().size() == 30 && !sheet->pageLoading());
    const auto rows = [&] { return sheet->findChildren<QWidget*>("memberRow"); };
    const auto shownTitles = [&] {
        QStringList titles;
        for (QWidget* row : rowsFromTheTop(sheet)) {
            titles.append(row->findChild<QLabel*>("listTileTitle")->text());
        }
        return titles;
    };
    // QPointers turn null if a row is deleted, which is how a rebuilt row would show.
    QList<QPointer<QWidget>> firstPage;
    for (QWidget* row : rows()) {
        firstPage.append(row);
    }
    ASSERT_EQ(firstPage.size(), 30);
    // Two loads: 60 rows after the first, 65 after the second.
    for (const int expected : {60, 65}) {
        testing_support::await(sheet->_loadMore());
        drainEvents();
        ASSERT_EQ(rows().size(), expected);
        for (const QPointer<QWidget>& row : firstPage) {
            EXPECT_FALSE(row.isNull()) << "a row of an earlier page was built again";
        }
        // The first thirty children are still the first page's widgets, in the same order.
        EXPECT_TRUE(rows().mid(0, 30) == QList<QWidget*>(firstPage.begin(), firstPage.end()));
    }
    QStringList all;
    for (int i = 0; i < 65; ++i) {
        all.append(QString("Member %1").arg(i));
    }
    EXPECT_EQ(shownTitles(), all);

    sheet->searchField()->setText("Member 6");
    ASSERT_TRUE(spinUntil([&] { return sheet->query() == "Member 6" && !sheet->pageLoading(); }));
    drainEvents();
    for (const QPointer<QWidget>& row : firstPage) {
        EXPECT_TRUE(row.isNull()) << "a row of the list before the search stayed";
    }
    EXPECT_EQ(shownTitles(),
              QStringList({"Member 6", "Member 60", "Member 61", "Member 62", "Member 63", "Member 64"}));
    delete sheet;
}

// Counts the resizes of the widgets it watches.
class ResizeCounter : public QObject {
public:
    int resizes = 0;

protected:
    // Only counts; returning false lets every event through.
    bool eventFilter(QObject*, QEvent* event) override {
        resizes += event->type() == QEvent::Resize ? 1 : 0;
        return false;
    }
};

// A new page leaves the pages above it alone: neither they nor their rows are squeezed or laid out
// again, so a page costs the same at the end of a long list as at its top, and every row keeps its
// natural height however long the list; at the end the rows stand in the core's order and each opens
// its own member.
TEST_F(GroupChatTest, AMemberSheetPageLeavesThePagesAboveItAloneAndEachRowOpensItsMember) {
    QStringList opened;
    // A short list and a long one of seventeen full pages plus five members.
    for (const int count : {65, 17 * MemberListSheet::kPageSize + 5}) {
        SCOPED_TRACE(count);
        MemberListSheet* sheet = openSheetOf(count);
        sheet->onMemberTapped = [&opened](const QString& id, const QString& name) {
            opened.append(id + " " + name);
        };
        ASSERT_TRUE(sheet->members().size() == 30 && !sheet->pageLoading());
        drainEvents();
        QList<QWidget*> watched = sheet->findChildren<QWidget*>("memberRow");
        ASSERT_EQ(watched.size(), 30);
        QWidget* firstPage = sheet->findChild<QWidget*>("memberPage");
        ASSERT_NE(firstPage, nullptr);
        // The first page's container is watched along with its rows.
        watched << firstPage;
        QList<QRect> before;
        ResizeCounter counter;
        for (QWidget* w : watched) {
            w->installEventFilter(&counter);
            before.append(w->geometry());
        }
        while (sheet->hasMore()) {
            const qsizetype shown = sheet->members().size();
            testing_support::await(sheet->_loadMore());
            drainEvents();
            // Each load must add members; otherwise the loop would never end.
            ASSERT_GT(sheet->members().size(), shown);
        }
        ASSERT_EQ(sheet->members().size(), count);
        EXPECT_EQ(counter.resizes, 0) << "the first page was laid out again";
        for (int i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(watched[i]->geometry(), before[i])
                << watched[i]->objectName().toStdString() << " " << i;
        }

        const QList<QWidget*> rows = rowsFromTheTop(sheet);
        ASSERT_EQ(rows.size(), count);
        QStringList titles;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            titles.append(rows[i]->findChild<QLabel*>("listTileTitle")->text());
            expected.append(QString("Member %1").arg(i));
        }
        EXPECT_EQ(titles, expected);
        // Counts rows whose height differs from their size hint.
        const auto squeezed = std::count_if(
            rows.begin(), rows.end(), [](QWidget* row) { return row->height() != row->sizeHint().height(); });
        EXPECT_EQ(squeezed, 0) << "rows below their natural height";
        // The first and last row of each of the first three pages' edges, plus the very last row.
        for (const int i : {0, 29, 30, 59, 60, count - 1}) {
            // Scrolls the row into view so the click lands on it.
            sheet->scrollArea()->ensureWidgetVisible(rows[i]);
            drainEvents();
            opened.clear();
            QTest::mouseClick(rows[i], Qt::LeftButton, {}, rows[i]->rect().center());
            drainEvents();
            EXPECT_EQ(opened, QStringList({QString("user%1 Member %1").arg(i)})) << "row " << i;
        }
        delete sheet;
    }
}

TEST_F(GroupChatTest, AReloadAfterEnteringKeepsAJumpsHistoricalView) {
    core->hold = true;
    // Opened at ann's message m000005. The core is held so the historical view is in place before
    // entering finishes and reloads.
    page = new GroupChatPage("g1", "Climbers", "ann", "m000005");
    navigator->push(page);
    show();
    drainEvents();
    ASSERT_TRUE(page->timeline().isHistoricalView);
    core->hold = false;
    core->release();
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("chat.enterGroup") == 1 && !page->isEntering(); }));
    drainEvents();
    EXPECT_TRUE(page->timeline().isHistoricalView);
    EXPECT_GE(page->timeline().indexOf("ann", "m000005"), 0);
}

// The member sheet opens at 0.9 of the window; dragging its handle up or focusing the search grows it
// to 0.95, never further.
TEST_F(GroupChatTest, TheMemberSheetGrowsToNinetyFivePercentByDragAndSearchFocus) {
    open();
    // A 1000-pixel-high window makes 0.9 and 0.95 of it 900 and 950 pixels.
    show(480, 1000);
    const auto openSheet = [&]() -> BottomSheet* {
        runDetached(page->_showMemberList(), "member sheet");
        spinUntil([&] { return window.findChild<MemberListSheet*>() != nullptr; });
        auto* sheet = BottomSheet::of(window.findChild<MemberListSheet*>());
        // Risen all the way: the content sits right under the handle of the full sheet.
        spinUntil([&] {
            // Fully risen, the content's top sits one handle area below the sheet's top.
            return sheet != nullptr && sheet->content()->geometry().top() ==
                                           sheet->height() - sheet->sheetHeight() + BottomSheet::kHandleArea;
        });
        return sheet;
    };
    BottomSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheetHeight(), 900);
    const int top = sheet->height() - sheet->sheetHeight();
    // A point on the handle, centred, eight pixels below the sheet's top.
    const QPoint handle(sheet->width() / 2, top + 8);
    QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
    QTest::mouseMove(sheet, handle - QPoint(0, 30));
    // A 200-pixel drag would pass 1000; the height stops at 950.
    QTest::mouseMove(sheet, handle - QPoint(0, 200));
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, handle - QPoint(0, 200));
    EXPECT_EQ(sheet->sheetHeight(), 950);
    // Dismissed as a user does, so the next one opened is a new sheet at its opening height.
    QPointer<BottomSheet> first(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // A deletion asked for outside any event loop waits for one; this test has none running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());

    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheetHeight(), 900);
    // A divider runs across the sheet between the search field and the list.
    auto* members = window.findChild<MemberListSheet*>();
    auto* line = members->findChild<QWidget*>(QStringLiteral("memberListDivider"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->height(), 1);
    EXPECT_GE(line->width(), members->searchField()->width());
    EXPECT_GT(line->y(), members->searchField()->geometry().bottom());
    EXPECT_LT(line->geometry().bottom(), members->findChild<QScrollArea*>()->y());
    const QImage look = members->grab().toImage();
    // The divider's row differs from a pixel two rows above it.
    EXPECT_NE(look.pixel(members->width() / 2, line->y()), look.pixel(members->width() / 2, line->y() - 2))
        << "the divider is drawn";
    members->searchField()->setFocus();
    EXPECT_TRUE(spinUntil([&] { return sheet->sheetHeight() == 950; }));
    sheet->close();
}

}  // namespace

namespace {

// WCAG's contrast ratio of two opaque colours.
double contrastOf(const QColor& a, const QColor& b) {
    // Relative luminance: each sRGB channel is linearised, then weighted by how bright it looks.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Equal colours give 1; black on white gives 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A query in the member sheet's search is cleared by the first Escape; the next closes the sheet, and
// the composer has the keyboard again.
TEST_F(GroupChatTest, EscapeClearsTheMemberSearchBeforeItClosesTheSheet) {
    open();
    // The composer has focus first, so its return after the sheet closes can be checked.
    page->composer()->field()->setFocus();
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("groupMembersButton")), Qt::LeftButton);
    MemberListSheet* members = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (members = window.findChild<MemberListSheet*>()) && members->isVisible(); }));
    QLineEdit* search = members->searchField();
    search->setFocus();
    QTest::keyClicks(search, "zz");
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    EXPECT_TRUE(members->isVisible()) << "the first Escape only clears the query";
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !members->isVisible(); }));
    EXPECT_EQ(navigator->top(), page);
    EXPECT_EQ(QApplication::focusWidget(), page->composer()->field());
}

}  // namespace

// The owner's and an administrator's chips can be read in both themes: the strongest pixel of the
// label stands out from the chip's fill as much as body text must.
TEST_F(GroupChatTest, TheRoleChipsOfTheMemberSheetCanBeReadInBothThemes) {
    core->groupMembers["g1"] = {member("u-owner", "Olga", {}, "owner"), member("u-admin", "Ari", {}, "admin"),
                                member("u-plain", "Pim")};
    open();
    for (const auto mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        // The unique_ptr deletes each mode's sheet before the next mode builds its own.
        auto sheet = std::make_unique<MemberListSheet>("g1", 3);
        sheet->resize(400, 600);
        sheet->show();
        ASSERT_TRUE(spinUntil([&] { return sheet->members().size() == 3 && !sheet->pageLoading(); }));
        drainEvents();
        for (const char* name : {"ownerChip", "adminChip"}) {
            SCOPED_TRACE(std::string(name) + (mode == Theme::Mode::Dark ? " dark" : " light"));
            auto* chip = sheet->findChild<QLabel*>(name);
            ASSERT_NE(chip, nullptr);
            const QImage image = chip->grab().toImage();
            const QColor fill = image.pixelColor(4, image.height() / 2);  // inside the left padding
            // Starts at 1, the ratio of a colour with itself.
            double strongest = 1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    strongest = std::max(strongest, contrastOf(fill, image.pixelColor(x, y)));
                }
            }
            // 4.5 is the WCAG AA minimum for body text.
            EXPECT_GE(strongest, 4.5);
        }
    }
    // Puts the light theme back for the tests that follow.
    Theme::setMode(Theme::Mode::Light);
}
