// A poll's details and a group's poll list offscreen on a fake core: voters asked for only where they
// may be shown, page by page, a failed page cleared at once; the list's creators and its paging.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <algorithm>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "libso/handler_async.h"
#include "pages/polls/group_poll_list_page.h"
#include "pages/polls/poll_detail_page.h"
#include "poll_test_window.h"
#include "qstring_printer.h"
#include "ui/paged_list.h"
#include "widgets/polls/poll_card.h"

using testing_support::spinUntil;

namespace {

// Makes count voter rows with ids v-from to v-(from+count-1). For example, voterRows(7, 20) gives
// v-20 to v-26, all with vote_time 1.
QJsonArray voterRows(int count, int from = 0) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QJsonObject{{"voter_id", QStringLiteral("v-%1").arg(from + i)}, {"vote_time", 1}});
    }
    return rows;
}

// Counts the recorded synchronous calls of one method.
int syncCount(const PollsFakeCore& core, const QString& method) {
    int n = 0;
    for (const auto& c : core.syncCalls) {
        n += c.method == method ? 1 : 0;
    }
    return n;
}

class PollDetailTest : public ::testing::Test {
protected:
    // Answers every poll.getDetail with the given poll, pushes a detail page for u-owner's p-1,
    // and waits up to 5 s for it to load. The wait's result is not checked, so if loading never
    // finishes, a later assertion fails instead.
    PollDetailPage* open(const QJsonObject& poll) {
        w.core->answers["poll.getDetail"] = [poll](const QJsonObject&) { return PollsFakeCore::ok(poll); };
        auto* page = new PollDetailPage(QStringLiteral("u-owner"), QStringLiteral("p-1"));
        w.navigator->push(page);
        w.settle();
        spinUntil([page] { return page->state().poll.has_value(); }, 5000);
        return page;
    }
    PollTestWindow w;
};

}  // namespace

// A refusal the core explains (the group is gone) is told in place of the indicator; a failure
// without the core's words keeps the indicator.
TEST(PollDetailPage, ARefusalWithItsReasonIsToldAndAnUnexplainedFailureKeepsTheIndicator) {
    // Each case gets its own window and page, so only that case's single reply matters.
    struct Case {
        const char* name;
        QJsonObject reply;
        QString told;
    };
    // Only a refusal with words is shown. An empty reason, a HandlerAsync failure and a reply
    // whose code is not a number all keep the loading indicator.
    const Case cases[] = {
        {"refused with a reason", PollsFakeCore::refused("This group has been disbanded"),
         "This group has been disbanded"},
        {"refused without words", PollsFakeCore::refused(""), ""},
        {"no answer in time", HandlerAsync::failure("Service timeout"), ""},
        {"an unreadable reply", QJsonObject{{"code", "gone"}, {"message", "x"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollTestWindow w;
        w.core->answers["poll.getDetail"] = [reply = c.reply](const QJsonObject&) { return reply; };
        auto* page = new PollDetailPage(QStringLiteral("u-owner"), QStringLiteral("p-1"));
        w.navigator->push(page);
        w.settle();
        // By the time the page has settled, it has asked for the poll exactly once.
        ASSERT_EQ(w.core->calls("poll.getDetail").size(), 1);
        EXPECT_EQ(page->refusal(), c.told);
        // The indicator exists in every case; only its visibility changes.
        auto* spinner = w.window.findChild<QWidget*>("pollDetailLoading");
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->isVisible(), c.told.isEmpty());
        // The refusal widget may be absent when nothing is told, so absent and hidden both count
        // as not shown.
        auto* told = w.window.findChild<QWidget*>("pollDetailRefusal");
        EXPECT_EQ(told != nullptr && told->isVisible(), !c.told.isEmpty());
        if (!c.told.isEmpty()) {
            ASSERT_NE(told, nullptr);
            EXPECT_EQ(told->findChild<QLabel*>("stateMessage")->text(), c.told);
        }
    }
}

// Short options share a row and wrap to the next where the window ends; none runs past the page, and
// a tap on a wrapped chip still expands its option.
TEST_F(PollDetailTest, TheOptionChipsWrapInARow) {
    // At 360 px the short chips fit side by side, but the long fourth one does not.
    w.window.resize(360, 700);
    w.navigator->setGeometry(w.window.rect());
    PollDetailPage* page =
        open(pollJson({"A. red", "B. green", "C. blue", "D. a much longer option that fills a line"},
                      {{"0", 1}}, 1, {}, {}, 0, "anonymous"));
    QList<QWidget*> chips;
    for (int i = 0; i < 4; ++i) {
        QWidget* chip = w.find(QStringLiteral("optionChip%1").arg(i));
        ASSERT_NE(chip, nullptr) << i;
        chips.append(chip);
    }
    // Bounds are checked against the chips' common parent, the row they are laid out in.
    const QWidget* row = chips[0]->parentWidget();
    EXPECT_EQ(chips[1]->y(), chips[0]->y()) << "short chips are not side by side";
    EXPECT_GT(chips[1]->x(), chips[0]->geometry().right());
    EXPECT_GT(chips[3]->y(), chips[0]->geometry().bottom()) << "the long chip did not wrap";
    for (QWidget* chip : chips) {
        EXPECT_LE(chip->geometry().right(), row->width() - 1) << "a chip runs past the row";
        EXPECT_LE(chip->geometry().bottom(), row->height() - 1) << "a chip is cut at the bottom";
    }
    // A real mouse click at the centre of the wrapped chip expands option D, index 3.
    QTest::mouseClick(chips[3], Qt::LeftButton, {}, chips[3]->rect().center());
    w.settle();
    EXPECT_EQ(page->state().expandedOption, std::optional<int>(3));
}

// An anonymous poll's voters are never fetched. The first expansion shows the anonymous notice,
// and collapsing A and expanding B asks nothing either. The mode label begins with the catalogue's
// word for anonymous.
TEST_F(PollDetailTest, AnAnonymousPollNeverAsksForVoters) {
    PollDetailPage* page = open(pollJson({"A. yes", "B. no"}, {{"0", 3}}, 3, {}, {}, 0, "anonymous"));
    page->toggleOption(0);
    w.settle();
    EXPECT_NE(w.find("votersAnonymous"), nullptr);
    page->toggleOption(0);
    page->toggleOption(1);
    w.settle();
    EXPECT_TRUE(w.core->calls("poll.getVoters").isEmpty());
    EXPECT_NE(w.find<QLabel>("pollMode"), nullptr);
    EXPECT_TRUE(w.find<QLabel>("pollMode")->text().startsWith(l10n().anonymous()));
}

// Worked paging: option A has 27 votes. Offset 0 with limit 20 returns a full page of 20, so Load
// more shows. Offset 20 returns 7, fewer than the limit, so the list ends at 27 voters with no
// button. Each voter's display name is fetched once, 27 in all, however often the list is rebuilt.
TEST_F(PollDetailTest, TwentyVotersOfferMoreAndAShortPageEndsTheListNamesAskedOnce) {
    PollDetailPage* page = open(pollJson({"A. yes", "B. no"}, {{"0", 27}}, 27));
    w.core->answers["poll.getVoters"] = [](const QJsonObject& body) {
        const int offset = body.value("offset").toInt();
        return PollsFakeCore::ok(offset == 0 ? voterRows(20) : voterRows(7, 20));
    };
    // Display names come back as "Name of " plus the id; any other synchronous call gets a plain
    // ok.
    w.core->onSync = [](const QString& method, const QString& id) {
        return method == "user.getDisplayName" ? PollsFakeCore::ok("Name of " + id) : PollsFakeCore::ok();
    };
    page->toggleOption(0);
    ASSERT_TRUE(spinUntil([&] { return w.find("loadMore") != nullptr; }, 5000));
    EXPECT_EQ(w.core->calls("poll.getVoters")[0].body(), QJsonObject({{"sender_id", "u-owner"},
                                                                      {"poll_id", "p-1"},
                                                                      {"option_index", 0},
                                                                      {"offset", 0},
                                                                      {"limit", 20}}));
    w.find<QAbstractButton>("loadMore")->click();
    // 27 is the first page's 20 plus the second page's 7.
    ASSERT_TRUE(spinUntil([&] { return page->state().voters.value(0).size() == 27; }, 5000));
    w.settle();
    EXPECT_EQ(w.core->calls("poll.getVoters")[1].body().value("offset").toInt(), 20);
    EXPECT_EQ(w.find("loadMore"), nullptr);
    EXPECT_EQ(syncCount(*w.core, "user.getDisplayName"), 27) << "one call per voter, not per rebuild";
    EXPECT_EQ(page->voterName("v-3"), QStringLiteral("Name of v-3"));
}

// Collapsing and reopening option B, two toggles, is what retries a failed page. After a refusal
// the spinner is cleared and the core's text shows. An unreadable reply shows the catalogue text.
// The third try succeeds with two voters, which makes three calls in all.
TEST_F(PollDetailTest, AFailedVoterPageClearsItsSpinnerShowsWhyAndCanBeRetried) {
    PollDetailPage* page = open(pollJson({"A. yes", "B. no"}, {{"1", 2}}, 2));
    w.core->answers["poll.getVoters"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Try later");
    };
    page->toggleOption(1);
    ASSERT_TRUE(spinUntil([&] { return !page->state().isLoading(1); }, 5000));
    w.settle();
    EXPECT_EQ(w.find("votersLoading"), nullptr);
    EXPECT_EQ(w.capsule(), QStringLiteral("Try later"));
    // A reply that cannot be read: the catalogue's words, not the bridge's.
    w.core->answers["poll.getVoters"] = [](const QJsonObject&) {
        return QJsonObject{{"code", "broken"}, {"message", ""}};
    };
    // The first toggle collapses B, which is still open from the failed try; the second opens it
    // again and asks again.
    page->toggleOption(1);
    page->toggleOption(1);
    ASSERT_TRUE(spinUntil(
        [&] { return w.core->calls("poll.getVoters").size() == 2 && !page->state().isLoading(1); }, 5000));
    w.settle();
    EXPECT_EQ(w.capsule(), l10n().replyUnreadable());
    w.core->answers["poll.getVoters"] = [](const QJsonObject&) { return PollsFakeCore::ok(voterRows(2)); };
    page->toggleOption(1);
    page->toggleOption(1);
    ASSERT_TRUE(spinUntil([&] { return page->state().voters.value(1).size() == 2; }, 5000));
    EXPECT_EQ(w.core->calls("poll.getVoters").size(), 3);
}

// With no votes for A, expanding it shows the voter section without asking the core.
TEST_F(PollDetailTest, AnOptionWithoutVotesAsksNothing) {
    PollDetailPage* page = open(pollJson({"A. yes", "B. no"}));
    page->toggleOption(0);
    w.settle();
    EXPECT_TRUE(w.core->calls("poll.getVoters").isEmpty());
    EXPECT_NE(w.find("voterSection"), nullptr);
}

// On the first page, row 0 has sender u-abc and no creator_id, and the other 49 share a long
// creator id. Names come from creator_id when there is one and from the sender id otherwise, with
// two lookups for the two ids. Offset 50 returns one row, fewer than the limit of 50, so paging
// ends at 51 cards.
TEST(GroupPollList, CreatorsFromEitherIdShortIdsWholeAndTheNextPage) {
    PollTestWindow w;
    QJsonArray first;
    for (int i = 0; i < 50; ++i) {
        QJsonObject row{{"sender_id", i == 0 ? "u-abc" : "u-owner-long-id"},
                        {"client_message_id", QString::number(i)}};
        if (i != 0) {
            row.insert("creator_id", "u-owner-long-id");
        }
        first.append(row);
    }
    w.core->answers["storage.pollList"] = [first](const QJsonObject& body) {
        return PollsFakeCore::ok(
            body.value("offset").toInt() == 0
                ? first
                : QJsonArray{QJsonObject{{"sender_id", "u-late"}, {"client_message_id", "x"}}});
    };
    // Only the long id has user info. u-abc is refused, so its row shows the id itself.
    w.core->onSync = [](const QString& method, const QString& id) {
        if (method == "storage.getUserSimpleInfo" && id == "u-owner-long-id") {
            return PollsFakeCore::ok(
                QJsonObject{{"user_id", id}, {"nickname", "Olga"}, {"avatar_url", ""}, {"remark", ""}});
        }
        return PollsFakeCore::refused("unknown");
    };
    auto* page = new GroupPollListPage(QStringLiteral("g-1"));
    w.navigator->push(page);
    // The first page is requested with offset 0 and limit 50.
    ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 50; }, 5000));
    EXPECT_EQ(w.core->calls("storage.pollList")[0].body(),
              QJsonObject({{"local_group_id", "g-1"}, {"offset", 0}, {"limit", 50}}));
    EXPECT_EQ(page->creatorName(page->rows()[0]),
              QStringLiteral("u-abc"));  // no creator_id, id too short to cut
    EXPECT_EQ(page->creatorName(page->rows()[1]), QStringLiteral("Olga"));
    EXPECT_EQ(syncCount(*w.core, "storage.getUserSimpleInfo"), 2);  // each creator once
    // The next page is requested at offset 50, the number of rows already loaded.
    page->pages()->loadMore();
    ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 51; }, 5000));
    EXPECT_EQ(w.core->calls("storage.pollList")[1].body().value("offset").toInt(), 50);
    EXPECT_EQ(page->creatorName(page->rows()[50]), QStringLiteral("u-late"));
    EXPECT_FALSE(page->pages()->hasMore());
    EXPECT_EQ(page->findChildren<PollCard*>().size(), 51);
    // Every card's own load is answered before the window goes.
    spinUntil([&] { return w.core->calls("poll.getDetail").size() == 51; }, 5000);
    w.settle();
}

TEST(GroupPollList, AFailedListShowsTheEmptyState) {
    PollTestWindow w;
    // A refused list ends in the empty state with no rows.
    w.core->answers["storage.pollList"] = [](const QJsonObject&) { return PollsFakeCore::refused("nope"); };
    auto* page = new GroupPollListPage(QStringLiteral("g-1"));
    w.navigator->push(page);
    w.settle();
    ASSERT_TRUE(spinUntil([&] { return w.find("pollListEmpty") != nullptr; }, 5000));
    EXPECT_TRUE(page->rows().isEmpty());
}

namespace {

// A list of polls the current user "u-owner" created (a full first page, then one more) in a group
// whose state the core reports as `status` (a reference: the test may change it).
void answerOwnPolls(PollTestWindow& w, const QString& status) {
    // The first page holds kPageSize rows and each later page one row, so paging stops after the
    // second page. Ids are "offset-index", such as "0-0", so no two rows share an id.
    w.core->answers["storage.pollList"] = [](const QJsonObject& body) {
        const QString id = QString::number(body.value("offset").toInt());
        QJsonArray rows;
        const int count = body.value("offset").toInt() == 0 ? GroupPollListPage::kPageSize : 1;
        for (int i = 0; i < count; ++i) {
            rows.append(QJsonObject{{"sender_id", "u-owner"},
                                    {"creator_id", "u-owner"},
                                    {"client_message_id", id + "-" + QString::number(i)}});
        }
        return PollsFakeCore::ok(rows);
    };
    // Every card's own load gets the same two-option poll.
    w.core->answers["poll.getDetail"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(pollJson({"A", "B"}));
    };
    // status is captured by reference. The caller's string has to stay alive as long as this
    // answer can be called, and changing it changes the next group query's answer. The member info
    // makes u-owner the joined owner, so only the group's status decides closing.
    w.core->answers["storage.getGroupPageInfo"] = [&status](const QJsonObject&) {
        return PollsFakeCore::ok(
            QJsonObject{{"group_info", QJsonObject{{"local_group_id", "g-1"}, {"status", status}}},
                        {"my_member_info", QJsonObject{{"role", "owner"}, {"status", "joined"}}}});
    };
}

// Returns false for a page with no cards yet, so spinning on it also waits for the first page.
bool allCardsLoaded(const QWidget* page) {
    const auto cards = page->findChildren<PollCard*>();
    return !cards.isEmpty() &&
           std::all_of(cards.begin(), cards.end(), [](PollCard* card) { return card->poll().has_value(); });
}

}  // namespace

// The creator is offered "Close Poll" on the list's cards only while the group takes changes: a
// disbanded group's answer takes it from the cards already shown and from those of a later page, and
// a tap where the link was sends nothing.
TEST(GroupPollList, ADisbandedGroupsCardsOfferNoClosing) {
    // Two runs: an active group keeps Close Poll and a disbanded one loses it. The group query is
    // held, so the first card is seen before the answer, still offering it. Releasing the only
    // pending call decides mayClose, and the cards of the next page follow the same answer.
    const struct {
        const char* status;
        bool offered;
    } cases[] = {{"active", true}, {"disbanded", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        PollTestWindow w(QStringLiteral("u-owner"));
        const QString status = QString::fromLatin1(c.status);
        answerOwnPolls(w, status);
        w.core->held.insert("storage.getGroupPageInfo");
        auto* page = new GroupPollListPage(QStringLiteral("g-1"));
        w.navigator->push(page);
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto cards = page->findChildren<PollCard*>();
                return !cards.isEmpty() && cards[0]->poll().has_value();
            },
            5000));
        EXPECT_TRUE(page->findChildren<PollCard*>()[0]->model().showClose) << "before the group's answer";
        // The held group query is the only unanswered call at this point.
        ASSERT_EQ(w.core->pending.size(), 1);
        w.core->release();
        ASSERT_TRUE(spinUntil([&] { return page->mayClose() == c.offered; }, 5000));
        page->pages()->loadMore();
        ASSERT_TRUE(spinUntil([&] { return page->rows().size() == GroupPollListPage::kPageSize + 1; }, 5000));
        ASSERT_TRUE(spinUntil([&] { return allCardsLoaded(page); }, 5000));
        const auto cards = page->findChildren<PollCard*>();
        // The first card was shown before the group's answer and the last one came with the later
        // page; both have to agree with the answer.
        for (PollCard* card : {cards.first(), cards.last()}) {
            EXPECT_EQ(card->model().showClose, c.offered);
            EXPECT_EQ(card->closeRect().isNull(), !c.offered);
        }
        if (!c.offered) {
            cards.first()->tapClose();
            testing_support::drainEvents();
            EXPECT_TRUE(w.core->calls("poll.close").isEmpty());
        }
        w.settle();
    }
}

// A group disbanded while its list is shown: the group's own event takes "Close Poll" from every card;
// another group's event asks nothing.
TEST(GroupPollList, AGroupDisbandedWhileShownTakesTheClosingAway) {
    // status is a local that the core's group answer reads by reference, so assigning to it later
    // changes the next answer.
    PollTestWindow w(QStringLiteral("u-owner"));
    QString status = QStringLiteral("active");
    answerOwnPolls(w, status);
    auto* page = new GroupPollListPage(QStringLiteral("g-1"));
    w.navigator->push(page);
    ASSERT_TRUE(spinUntil(
        [&] { return allCardsLoaded(page) && !w.core->calls("storage.getGroupPageInfo").isEmpty(); }, 5000));
    w.settle();
    EXPECT_TRUE(page->findChildren<PollCard*>().first()->model().showClose);
    status = QStringLiteral("disbanded");
    // An event for another group must not cause a new group query.
    emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g-other"));
    testing_support::drainEvents();
    EXPECT_EQ(w.core->calls("storage.getGroupPageInfo").size(), 1);
    EXPECT_TRUE(page->mayClose());
    // The event for g-1 queries the group again, and the answer is now disbanded.
    emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g-1"));
    ASSERT_TRUE(spinUntil([&] { return !page->mayClose(); }, 5000));
    for (PollCard* card : page->findChildren<PollCard*>()) {
        EXPECT_FALSE(card->model().showClose);
    }
    w.settle();
}
