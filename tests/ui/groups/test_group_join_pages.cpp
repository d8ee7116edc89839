// The joining screens on a fake core: join requests (refusals keep the request and say why, a row
// without an id offers nothing, names asked once per requester), the user's applications (a failed
// load keeps the rows), and the invitation preview (what the link must hold, and the core's word
// before anything is shown).
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QJsonDocument>
#include <QTest>
#include <QWheelEvent>

#include "common/event_bus.h"

#include "groups_fixture.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "models/invite_link.h"
#include "orlimo_app.h"
#include "pages/groups/group_join_requests_page.h"
#include "pages/groups/group_join_rules.h"
#include "pages/groups/join_group_preview_page.h"
#include "pages/groups/my_group_applications_page.h"
#include "pages/shell/shell_services.h"
#include "platform/deep_link_source.h"
#include "services/detached.h"
#include "tab_walk.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/styled_label.h"
#include "util/language_switch.h"
#include "widgets/general_avatar.h"

namespace {

// Builds one pending join request row as the list answer carries it; an undefined id leaves the
// "id" key out entirely, which is how the tests model a row the page cannot act on, while any
// other value, including a string, zero or a fraction, is written as given.
QJsonObject requestJson(const QJsonValue& id, const QString& requester, qint64 time = 0) {
    QJsonObject row{{"requester_id", requester}, {"request_time", time}};
    if (!id.isUndefined()) {
        row["id"] = id;
    }
    return row;
}

// Builds one of the user's application rows whose group name and local id both derive from the id,
// so "b" yields "Group b"; an empty status leaves the "status" key out, which the rules read as
// pending.
QJsonObject applicationJson(const QString& id, const QString& status = {}) {
    QJsonObject row{{"group_name", "Group " + id}, {"local_group_id", id}, {"request_time", 0}};
    if (!status.isEmpty()) {
        row["status"] = status;
    }
    return row;
}

// Encodes bytes as the invitation links in these tests carry them: the URL-safe base64 alphabet
// with the trailing "=" padding dropped, so the page must accept unpadded input.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Checks the pure formatting and parsing rules shared by the joining pages, with the zone passed
// in so the expected text does not depend on the machine's own zone.
TEST(GroupJoinRules, TimesIdsAndStatesReadAsShown) {
    const QTimeZone utc = QTimeZone::utc();
    const qint64 march7 = QDateTime(QDate(2026, 3, 7), QTime(9, 5), utc).toMSecsSinceEpoch();
    EXPECT_EQ(GroupJoinRules::requestTime(march7, utc), "3/7 09:05");
    // Zero and negative times both mean "no time" and render as an empty string rather than a date
    // near the epoch.
    EXPECT_EQ(GroupJoinRules::requestTime(0, utc), "");
    EXPECT_EQ(GroupJoinRules::requestTime(-5, utc), "");
    // A relay's number is checked before it is converted: 2^63 and beyond, fractions and text are no
    // time at all.
    const struct {
        QJsonValue value;
        QString shown;
    } times[] = {
        {static_cast<double>(march7), "3/7 09:05"},
        {9223372036854775808.0, ""},
        {-9223372036854775808.0 * 2, ""},
        {1e300, ""},
        {static_cast<double>(march7) + 0.5, ""},
        {"1772874300000", ""},
        {QJsonValue(), ""},
    };
    // Each value goes in under "request_time" and the streamed message prints the JSON on failure.
    // The test instant survives as a double because millisecond counts of that size sit well below
    // 2^53; 2^63 is one past the largest qint64, and a string holding a valid count is still
    // rejected because only JSON numbers are read.
    for (const auto& t : times) {
        EXPECT_EQ(GroupJoinRules::requestTimeOf(QJsonObject{{"request_time", t.value}}, utc), t.shown)
            << QJsonDocument(QJsonObject{{"v", t.value}}).toJson().toStdString();
    }
    // Ids of up to 16 characters pass unchanged; at 17 ("0123456789abcdefg") the first 8 and the
    // last 6 are kept around "...", giving "01234567...bcdefg".
    EXPECT_EQ(GroupJoinRules::shortId("0123456789abcdef"), "0123456789abcdef");
    EXPECT_EQ(GroupJoinRules::shortId("0123456789abcdefg"), "01234567...bcdefg");

    struct Case {
        QJsonObject row;
        std::optional<qint64> id;
    };
    // Only a positive whole JSON number within qint64 range yields an id: the missing key, a
    // numeric string, zero, a fraction, 2^63, 1e300 and -2^63 each give nullopt, and such a row is
    // later shown without action buttons.
    const Case ids[] = {
        {requestJson(7, "u"), 7},
        {requestJson(QJsonValue(), "u"), std::nullopt},
        {requestJson("7", "u"), std::nullopt},
        {requestJson(0, "u"), std::nullopt},
        {requestJson(2.5, "u"), std::nullopt},
        {requestJson(9223372036854775808.0, "u"), std::nullopt},
        {requestJson(1e300, "u"), std::nullopt},
        {requestJson(-9223372036854775808.0, "u"), std::nullopt},
    };
    for (const Case& c : ids) {
        EXPECT_EQ(GroupJoinRules::requestId(c.row), c.id) << QJsonDocument(c.row).toJson().toStdString();
    }
    // A missing status and an unrecognised one both fall back to pending, so a new server status
    // never hides a row.
    EXPECT_EQ(GroupJoinRules::applicationStatus(applicationJson("a")),
              GroupJoinRules::ApplicationStatus::pending);
    EXPECT_EQ(GroupJoinRules::applicationStatus(applicationJson("a", "weird")),
              GroupJoinRules::ApplicationStatus::pending);
    EXPECT_EQ(GroupJoinRules::applicationStatus(applicationJson("a", "rejected")),
              GroupJoinRules::ApplicationStatus::rejected);
    // An expiry of zero is read as a link that never expires and shows the catalogue's "permanent"
    // word.
    EXPECT_EQ(GroupJoinRules::expiryText(0), l10n().permanent());
}

// Drives the selection model alone, without a page: the row with an empty id can never be
// selected, and each reload prunes the selection to ids that still exist.
TEST(ApplicationSelection, SelectAllSkipsRowsWithoutAnIdAndAReloadDropsWhatIsGone) {
    ApplicationSelection s;
    s.setRows({applicationJson("a"), applicationJson(""), applicationJson("b"), applicationJson("c")});
    // Beginning with one id enters select mode with just that id picked, so with three selectable
    // rows it is not yet all selected.
    s.begin("b");
    EXPECT_TRUE(s.selectMode());
    EXPECT_FALSE(s.allSelected());
    // Select all gathers the selectable ids in row order, skipping the empty one, so "all" here
    // means three of the four rows.
    s.selectAll();
    EXPECT_EQ(s.selected(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(s.allSelected());
    // Pressed again it deselects and leaves the mode.
    s.selectAll();
    EXPECT_TRUE(s.selected().isEmpty());
    EXPECT_FALSE(s.selectMode());

    // Trace: begin "a" and toggle "c" give {a, c}; the reload with c and d drops "a" because it is
    // gone, leaving {c} and the mode on; the next reload with only d empties the selection, which
    // ends the mode.
    s.begin("a");
    s.toggle("c");
    s.setRows({applicationJson("c"), applicationJson("d")});
    EXPECT_EQ(s.selected(), (QStringList{"c"}));
    EXPECT_TRUE(s.selectMode());
    s.setRows({applicationJson("d")});
    EXPECT_FALSE(s.selectMode());
    // Deselecting the last one also ends the mode.
    s.begin("d");
    s.toggle("d");
    EXPECT_FALSE(s.selectMode());
}

// Fixture that opens the join requests page for group "g1" on a fake core whose list answer reads
// the member rows at call time, so a test that edits rows changes what the next load returns.
class JoinRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, not a copy of rows, which is what lets tests remove a row
        // before the page reloads.
        w.core->answers["chat.getPendingJoinRequests"] = [this](const QJsonObject&) {
            return PollsFakeCore::ok(rows);
        };
        // Name look-ups are synchronous calls; only "u-ann" has a name, and every other requester
        // gets an empty one.
        w.core->onSync = [](const QString& method, const QString& args) {
            if (method == "user.getDisplayName") {
                return QJsonObject{{"code", 0}, {"data", args == "u-ann" ? "Ann" : ""}};
            }
            return QJsonObject{{"code", 0}};
        };
    }
    // Pushes the page and settles so the first load and its name look-ups have finished before the
    // test inspects anything.
    GroupJoinRequestsPage* open() {
        auto* page = new GroupJoinRequestsPage("g1");
        w.navigator->push(page);
        w.settle();
        return page;
    }
    // Counts every synchronous display-name call so far, which is how the caching of names per
    // requester is measured.
    int nameLookups() const {
        int n = 0;
        for (const auto& c : w.core->syncCalls) {
            n += c.method == "user.getDisplayName" ? 1 : 0;
        }
        return n;
    }

    PollTestWindow w;
    // Two requests: id 11 from "u-ann" with a time, and id 12 from a requester whose id is long
    // enough to be shortened on the card.
    QJsonArray rows{requestJson(11, "u-ann", 1'800'000'000'000), requestJson(12, "u-0123456789abcdefg")};
};

// A refusal shows the core's sentence; an error raised on the way (a reply that cannot be read) is an
// operation that failed, for approving and rejecting.
TEST_F(JoinRequests, ARefusedActionSaysWhyAndKeepsTheRequestWithItsButtons) {
    // The localized text for a reply that cannot be read; a string code such as "busy" stands for
    // such a reply, and the case table expects it wrapped differently per action.
    const QString raised = l10n().replyUnreadable();
    struct Case {
        const char* button;
        const char* method;
        QJsonObject answer;
        QString shown;
    };
    const QJsonObject refusal = PollsFakeCore::refused("Only the owner and admins can do this");
    const QJsonObject unreadable{{"code", "busy"}, {"message", ""}};
    // A refusal shows the core's message verbatim for all three actions; an unreadable reply is
    // wrapped in "operation failed" for approve and reject, but ignore shows the raw text.
    const Case cases[] = {
        {"joinRequestApprove", "chat.approveJoinRequest", refusal, "Only the owner and admins can do this"},
        {"joinRequestReject", "chat.rejectJoinRequest", refusal, "Only the owner and admins can do this"},
        {"joinRequestIgnore", "chat.ignoreJoinRequest", refusal, "Only the owner and admins can do this"},
        {"joinRequestApprove", "chat.approveJoinRequest", unreadable, l10n().operationFailed(raised)},
        {"joinRequestReject", "chat.rejectJoinRequest", unreadable, l10n().operationFailed(raised)},
        {"joinRequestIgnore", "chat.ignoreJoinRequest", unreadable, raised},
    };
    GroupJoinRequestsPage* page = open();
    // The cases run on the same open page, which is only valid because each failed action must
    // leave both rows, their buttons and the list untouched for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Each case replaces only the answer of the method under test, so an earlier case's answer
        // cannot leak into the next.
        w.core->answers[c.method] = [answer = c.answer](const QJsonObject&) { return answer; };
        // A failure must not trigger a reload, so the load count taken here is compared after the
        // click.
        const auto loadsBefore = w.core->calls("chat.getPendingJoinRequests").size();
        ASSERT_TRUE(clickNamed(w, c.button));
        EXPECT_EQ(w.capsule(), c.shown);
        EXPECT_EQ(page->requests().size(), 2);
        EXPECT_FALSE(page->processing(11));
        EXPECT_EQ(w.core->calls("chat.getPendingJoinRequests").size(), loadsBefore);
        // The first visible button belongs to row 11, so the body sent must name request 11.
        EXPECT_EQ(w.core->lastAsyncBody(c.method)["request_id"].toInteger(), 11);
        EXPECT_NE(w.find<QWidget>(c.button), nullptr);
    }
}

// With the approve call held open by the fake core, the request stays in the processing state,
// which tests that only one action per request runs at a time.
TEST_F(JoinRequests, OneActionAtATimeThenTheListIsTheCoresNextAnswer) {
    GroupJoinRequestsPage* page = open();
    w.core->held.insert("chat.approveJoinRequest");
    ASSERT_TRUE(clickNamed(w, "joinRequestApprove"));
    EXPECT_TRUE(page->processing(11));
    // The buttons of that request are off; a second tap sends nothing.
    runDetached(page->act(GroupJoinRequestsPage::Action::reject, 11), "t");
    // The reject was attempted for the request still being approved, and the guard dropped it
    // before any call reached the core.
    EXPECT_TRUE(w.core->calls("chat.rejectJoinRequest").isEmpty());
    // The row is removed from the fake core's data before release, so the reload that follows a
    // successful approve returns only request 12.
    rows.removeAt(0);
    w.core->release();
    w.settle();
    EXPECT_EQ(w.capsule(), l10n().joinRequestApproved());
    // The page shows the reloaded list rather than patching out row 11 itself; the single
    // remaining row is id 12.
    ASSERT_EQ(page->requests().size(), 1);
    EXPECT_EQ(page->requests()[0]["id"].toInt(), 12);
}

// The id-less row and row 5 share a requester, so the name must be fetched once and both rows use
// it.
TEST_F(JoinRequests, ARowWithoutAnIdOffersNothingAndNamesAreAskedOncePerRequester) {
    rows = {requestJson(QJsonValue(), "u-ann"), requestJson(5, "u-ann")};
    GroupJoinRequestsPage* page = open();
    int buttons = 0;
    // Only visible approve buttons are counted, because the id-less row may still own a hidden
    // one.
    for (QWidget* b : w.window.findChildren<QWidget*>("joinRequestApprove")) {
        buttons += b->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(buttons, 1);
    // Ann's name comes from the lookup made while the page loaded; "u-bob" triggers a second
    // lookup whose empty answer falls back to the id.
    EXPECT_EQ(page->displayName("u-ann"), "Ann");
    // An empty name reads as the id.
    EXPECT_EQ(page->displayName("u-bob"), "u-bob");
    // Two further loads with the same requester add no look-ups; the total of 2 is one for "u-ann"
    // and one for "u-bob".
    runDetached(page->loadRequests(), "t");
    w.settle();
    runDetached(page->loadRequests(), "t");
    w.settle();
    EXPECT_EQ(nameLookups(), 2);
}

// A refused load shows the core's message but keeps the two rows already shown, so the empty-list
// placeholder must not appear.
TEST_F(JoinRequests, ALoadRefusalSaysWhyAndKeepsTheListAndOnlyThisGroupsEventReloads) {
    GroupJoinRequestsPage* page = open();
    w.core->answers["chat.getPendingJoinRequests"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("You are not an admin of this group");
    };
    runDetached(page->loadRequests(), "t");
    w.settle();
    EXPECT_EQ(w.capsule(), "You are not an admin of this group");
    EXPECT_EQ(page->requests().size(), 2);
    EXPECT_EQ(w.find<QWidget>("noPendingRequests"), nullptr);

    const auto loads = w.core->calls("chat.getPendingJoinRequests").size();
    // The processed-request event carries the group id; one for "g2" is ignored, and one for the
    // open page's "g1" triggers exactly one reload.
    emitGlobalEvent(GlobalEventType::groupJoinRequestProcessed,
                    QVariant::fromValue(QJsonObject{{"local_group_id", "g2"}}));
    w.settle();
    EXPECT_EQ(w.core->calls("chat.getPendingJoinRequests").size(), loads);
    emitGlobalEvent(GlobalEventType::groupJoinRequestProcessed,
                    QVariant::fromValue(QJsonObject{{"local_group_id", "g1"}}));
    w.settle();
    EXPECT_EQ(w.core->calls("chat.getPendingJoinRequests").size(), loads + 1);
}

// The first load shows one status label per row in row order: approved, pending because "b" has no
// status, and rejected.
TEST(MyGroupApplicationsPage, AFailedLoadKeepsTheRowsAndDeletionSendsTheSelection) {
    PollTestWindow w;
    QJsonArray rows{applicationJson("a", "approved"), applicationJson("b"), applicationJson("c", "rejected")};
    w.core->answers["chat.getMyGroupApplications"] = [&](const QJsonObject&) {
        return PollsFakeCore::ok(rows);
    };
    auto* page = new MyGroupApplicationsPage();
    w.navigator->push(page);
    w.settle();
    ASSERT_EQ(page->selection().rows().size(), 3);
    QStringList states;
    for (StyledLabel* l : w.window.findChildren<StyledLabel*>("applicationStatus")) {
        if (l->isVisible()) {
            states.append(l->text());
        }
    }
    EXPECT_EQ(states, (QStringList{l10n().approved(), l10n().pending(), l10n().rejected()}));

    // A refused reload shows the refusal and keeps the three rows; the "no applications"
    // placeholder stays absent.
    w.core->answers["chat.getMyGroupApplications"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("Network unavailable");
    };
    runDetached(page->load(), "t");
    w.settle();
    EXPECT_EQ(w.capsule(), "Network unavailable");
    EXPECT_EQ(page->selection().rows().size(), 3);
    EXPECT_EQ(w.find<QWidget>("noApplications"), nullptr);

    // A long press starts picking with "b", and a tap while picking adds "c".
    page->longPress("b");
    page->tap("c");
    w.settle();
    // While picking, the close mark is the way back.
    EXPECT_EQ(w.find<QWidget>("appBarBack"), nullptr);
    EXPECT_NE(w.find<QWidget>("applicationsCloseSelection"), nullptr);
    EXPECT_EQ(w.find<Button>("applicationsDelete")->isEnabled(), true);
    // The rows are changed before the delete so that the reload after it returns only "a".
    rows = {applicationJson("a", "approved")};
    w.core->answers["chat.getMyGroupApplications"] = [&](const QJsonObject&) {
        return PollsFakeCore::ok(rows);
    };
    // The batch delete sends the picked ids in the order they were picked; afterwards picking
    // ends, the one remaining row shows, and the back arrow returns.
    ASSERT_TRUE(clickNamed(w, "applicationsDelete"));
    EXPECT_EQ(w.core->lastAsyncBody("chat.batchDeleteMyGroupApplications")["local_group_ids"].toArray(),
              (QJsonArray{"b", "c"}));
    EXPECT_FALSE(page->selection().selectMode());
    EXPECT_EQ(page->selection().rows().size(), 1);
    EXPECT_NE(w.find<QWidget>("appBarBack"), nullptr);
}

// Clicking the bar's refresh issues a second list call and shows its two rows. Once picking
// starts, the refresh button is removed from the bar, so it cannot be found.
TEST(MyGroupApplicationsPage, TheBarsRefreshReadsTheApplicationsAgainOutsidePicking) {
    PollTestWindow w;
    QJsonArray rows{applicationJson("a")};
    w.core->answers["chat.getMyGroupApplications"] = [&](const QJsonObject&) {
        return PollsFakeCore::ok(rows);
    };
    auto* page = new MyGroupApplicationsPage();
    w.navigator->push(page);
    w.settle();
    ASSERT_EQ(page->selection().rows().size(), 1);
    rows = {applicationJson("a", "approved"), applicationJson("b")};
    ASSERT_TRUE(clickNamed(w, "applicationsRefresh"));
    EXPECT_EQ(w.core->calls("chat.getMyGroupApplications").size(), 2);
    EXPECT_EQ(page->selection().rows().size(), 2);
    page->longPress("b");
    w.settle();
    EXPECT_EQ(w.find<QWidget>("applicationsRefresh"), nullptr);
}

// Every road to what a joining card does: Tab to the card and Return, a click on its avatar, a click
// beside its name. Join Requests open the applicant's details; My Group Applications, while picking,
// tick the card.
TEST(JoinCards, TheKeyboardAndAClickOnTheAvatarDoWhatTheCardsTapDoes) {
    // Three ways to reach a card's action, each run against both pages so every way must behave
    // the same on both.
    enum class Road { TabAndReturn, AvatarClick, NameClick };
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"Tab and Return", Road::TabAndReturn},
                 {"a click on the avatar", Road::AvatarClick},
                 {"a click on the name", Road::NameClick}};
    // Runs one way on a card: Tab is pressed until the card itself has focus and must show the
    // focus ring before Return; otherwise the card's avatar is clicked at its centre or 60 pixels
    // to its right, where the name sits.
    const auto take = [](PollTestWindow& w, QWidget* card, Road road) {
        if (road == Road::TabAndReturn) {
            ASSERT_EQ(testing_support::tabUntil(&w.window, [card](QWidget* f) { return f == card; }), card);
            EXPECT_TRUE(FocusRing::shown(card));
            QTest::keyClick(card, Qt::Key_Return);
        } else {
            QWidget* avatar = card->findChild<GeneralAvatar*>();
            ASSERT_NE(avatar, nullptr);
            const QPoint at = road == Road::AvatarClick ? avatar->geometry().center()
                                                        : avatar->geometry().center() + QPoint(60, 0);
            // The click goes through the window handle at the card's point mapped into window
            // coordinates, so it is routed as a real click would be rather than sent straight to
            // the avatar widget.
            QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, card->mapTo(&w.window, at));
        }
        w.settle();
    };
    // The global services are copied first so the replaced detail-page factory can be restored
    // after the loop.
    const ShellServices saved = ShellServices::current();
    // The factory returns a bare widget named after the requester id, so the test can tell from
    // the top page's name which user's details opened.
    ShellServices::current().userDetailPage = [](const QString& id, const QString&) {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("details_") + id);
        return page;
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        {
            PollTestWindow w;
            w.core->answers["chat.getPendingJoinRequests"] = [](const QJsonObject&) {
                return PollsFakeCore::ok(QJsonArray{requestJson(11, "u-ann")});
            };
            auto* page = new GroupJoinRequestsPage("g1");
            w.navigator->push(page);
            w.settle();
            // Keyboard focus and the focus ring need an active window, hence the wait before any
            // way is tried.
            w.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
            QWidget* card = w.find<QWidget>("joinRequestWho");
            ASSERT_NE(card, nullptr);
            take(w, card, r.road);
            EXPECT_EQ(w.navigator->top()->objectName(), QStringLiteral("details_u-ann"));
        }
        {
            PollTestWindow w;
            w.core->answers["chat.getMyGroupApplications"] = [](const QJsonObject&) {
                return PollsFakeCore::ok(QJsonArray{applicationJson("a"), applicationJson("b")});
            };
            auto* page = new MyGroupApplicationsPage();
            w.navigator->push(page);
            w.settle();
            w.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
            // Picking starts with "a", so the way under test must tick "b" rather than open
            // anything.
            page->longPress("a");
            w.settle();
            QWidget* card = w.find<QWidget>("application_b");
            ASSERT_NE(card, nullptr);
            take(w, card, r.road);
            EXPECT_TRUE(page->selection().isSelected("b"));
        }
    }
    // Restores the saved services so later tests get the real detail-page factory.
    ShellServices::current() = saved;
}

// The invitation every preview case starts from, as the core writes it.
const QByteArray kInvitation =
    R"({"link_id":"l1","server_group_id":"s1","link_type":"open","group_name":"Fake"})";

// Each case opens the preview from one link text; the malformed ones must be rejected locally,
// without asking the core, and the rest are checked by the core before anything is shown.
TEST(JoinGroupPreviewPage, WhatALinkMustHoldAndTheCoresWordBeforeAnything) {
    const QString json = QString::fromUtf8(kInvitation);
    // Inserting a padding field filled with InviteLink::kMaxTextBytes characters right after the
    // opening brace keeps the JSON valid but pushes the text past the size limit, so only the size
    // check can reject it.
    QString huge = json;
    huge.insert(1, QStringLiteral("\"pad\":\"") + QString(InviteLink::kMaxTextBytes, QLatin1Char('x')) +
                       QStringLiteral("\","));
    struct Case {
        const char* name;
        QString link;
        bool asksCore;
        QString refusal;  // the core's answer to the look-up; empty: it answers with the record
    };
    // Raw JSON is accepted after trimming surrounding whitespace, and the encoded payload is
    // accepted under either the "p" or the "data" parameter.
    const Case cases[] = {
        {"raw JSON with spaces and a line break", "  \n" + json + "\n ", true, {}},
        {"p unpadded", "corvane://join?p=" + base64Url(kInvitation), true, {}},
        {"only data", "corvane://join?data=" + base64Url(kInvitation), true, {}},
        {"over 8 KiB", huge, false, {}},
        {"no server_group_id",
         "corvane://join?p=" + base64Url(R"({"link_id":"l1","group_name":"x"})"),
         false,
         {}},
        {"core refusal", "corvane://join?p=" + base64Url(kInvitation), true,
         "This invite link is invalid or has expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollTestWindow w;
        const QString refusal = c.refusal;
        w.core->answers["chat.getInviteLinkInfo"] = [refusal](const QJsonObject&) {
            if (!refusal.isEmpty()) {
                return PollsFakeCore::refused(refusal);
            }
            return PollsFakeCore::ok(QJsonObject{{"group_name", "Hikers"},
                                                 {"group_avatar", ""},
                                                 {"link_type", "approval"},
                                                 {"expire_time", 0}});
        };
        auto* page = new JoinGroupPreviewPage(c.link);
        w.navigator->push(page);
        w.settle();
        const auto lookups = w.core->calls("chat.getInviteLinkInfo");
        ASSERT_EQ(lookups.size(), c.asksCore ? 1 : 0);
        // Every invalid outcome shows the invalid text and no join button; the refusal label
        // appears only when the core gave words, and the page keeps those words.
        if (!c.asksCore || !c.refusal.isEmpty()) {
            EXPECT_NE(w.find<QWidget>("joinPreviewInvalidText"), nullptr);
            EXPECT_EQ(w.find<QWidget>("joinPreviewJoin"), nullptr);
            EXPECT_EQ(page->refusal(), c.refusal);
            EXPECT_EQ(c.refusal.isEmpty(), w.find<QWidget>("joinPreviewRefusal") == nullptr);
            continue;
        }
        // The JSON is sent as text, exactly as the link decoded, and what shows is the core's record.
        EXPECT_EQ(lookups[0].body()["link_json"].toString(), json);
        // The shown values come from the core's record, not from the link: "Hikers", an approval
        // type, and expiry 0 read as permanent.
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewName")->text(), "Hikers");
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewKind")->text(), l10n().adminApprovalRequired());
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewExpiry")->text(), l10n().permanent());
        EXPECT_EQ(w.find<Button>("joinPreviewJoin")->text(), l10n().applyToJoin());
    }
}

// A core without the look-up answers as the stand-in core does for a method it lacks: the preview is
// the link's own words, marked as not checked, and applying still works.
// A refusal without the core's words shows the catalogue's, and a change of language rewords it.
TEST(JoinGroupPreviewPage, ARefusalWithoutWordsFollowsTheLanguage) {
    // The core refuses with an empty message, so the label falls back to the catalogue's
    // invalid-code text.
    PollTestWindow w;
    w.core->answers["chat.getInviteLinkInfo"] = [](const QJsonObject&) { return PollsFakeCore::refused({}); };
    auto* page = new JoinGroupPreviewPage("corvane://join?p=" + base64Url(kInvitation));
    w.navigator->push(page);
    w.settle();
    ASSERT_NE(w.find<StyledLabel>("joinPreviewRefusal"), nullptr);
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewRefusal")->text(), l10n().invalidQrCode());
    // Switching the catalogue rewords the label already on screen, and the refusal the page
    // reports follows the same switch.
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    switchCatalogue(ja);
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewRefusal")->text(), ja.invalidQrCode());
    EXPECT_EQ(page->refusal(), ja.invalidQrCode());
    // English is restored so later tests compare against English texts.
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

// A refusal carrying code 404 and an "unknown method" message is read as a core without the
// look-up: the page shows the link's own name and type, marks them unchecked and does not claim
// they are verified.
TEST(JoinGroupPreviewPage, ACoreWithoutTheLookUpShowsTheLinksOwnWordsMarkedUnchecked) {
    PollTestWindow w;
    w.core->answers["chat.getInviteLinkInfo"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("unknown method: chat.getInviteLinkInfo", 404);
    };
    w.core->answers["chat.applyToJoinGroup"] = [](const QJsonObject&) { return PollsFakeCore::ok(); };
    auto* page = new JoinGroupPreviewPage("corvane://join?p=" + base64Url(kInvitation));
    w.navigator->push(page);
    w.settle();
    EXPECT_TRUE(page->fromLinkOnly());
    EXPECT_FALSE(page->verified());
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewName")->text(), "Fake");
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewKind")->text(), l10n().openToJoin());
    ASSERT_NE(w.find<StyledLabel>("joinPreviewUnchecked"), nullptr);
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewUnchecked")->text(), l10n().awaitingVerification());
    // The link's own expiry is not shown at all, because only a core-checked expiry is displayed.
    EXPECT_EQ(w.find<QWidget>("joinPreviewExpiry"), nullptr) << "the link's own expiry was shown";
    // Applying still works in this state and sends the invitation text exactly as it decoded from
    // the link.
    ASSERT_TRUE(clickNamed(w, "joinPreviewJoin"));
    EXPECT_TRUE(page->submitted());
    EXPECT_EQ(w.core->lastAsyncBody("chat.applyToJoinGroup")["link_json"].toString(),
              QString::fromUtf8(kInvitation));
}

// The record's numbers come from outside: a name written as a number shows every digit, and an
// expiry that is no time in range reads as none, never cast out of range.
TEST(JoinGroupPreviewPage, NumbersInTheRecordShowAsWrittenOrAsNone) {
    // The expiry instant is built in local time, so the expected text matches whatever zone the
    // test runs in.
    const qint64 expires = QDateTime(QDate(2027, 1, 2), QTime(3, 4)).toMSecsSinceEpoch();
    struct Case {
        const char* name;
        QJsonValue groupName;
        QJsonValue expireTime;
        QString shownName;
        QString shownExpiry;
    };
    // A whole-number name prints all its digits rather than an exponent form, and a fraction
    // prints as written. An expiry of 1e300, a negative one, or one sent as text reads as
    // permanent; a missing or boolean name reads as unknown.
    const Case cases[] = {
        {"a whole number name", 1234567.0, double(expires), "1234567", "2027-01-02 03:04"},
        {"a fraction name", 2.5, 0.0, "2.5", l10n().permanent()},
        {"an expiry far beyond any date", "Hikers", 1e300, "Hikers", l10n().permanent()},
        {"a negative expiry", "Hikers", -1e18, "Hikers", l10n().permanent()},
        {"an expiry as text", "Hikers", QString::number(expires), "Hikers", l10n().permanent()},
        {"no name", QJsonValue(), 0.0, l10n().unknown(), l10n().permanent()},
        {"a name that is neither text nor number", true, 0.0, l10n().unknown(), l10n().permanent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollTestWindow w;
        const QJsonObject record{
            {"group_name", c.groupName}, {"link_type", "open"}, {"expire_time", c.expireTime}};
        w.core->answers["chat.getInviteLinkInfo"] = [record](const QJsonObject&) {
            return PollsFakeCore::ok(record);
        };
        // The page is not kept; the checks go through the widgets it creates.
        w.navigator->push(new JoinGroupPreviewPage("corvane://join?p=" + base64Url(kInvitation)));
        w.settle();
        ASSERT_NE(w.find<StyledLabel>("joinPreviewName"), nullptr);
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewName")->text(), c.shownName);
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewExpiry")->text(), c.shownExpiry);
    }
}

// A link without a name reads as unknown in the language in use, not in one fixed language.
TEST(JoinGroupPreviewPage, ANamelessGroupIsUnknownInTheUsersLanguage) {
    // Each catalogue is switched in before its window is built, so the page picks up the language
    // in use at creation time.
    for (const char* code : {"en", "ko", "zh_TW"}) {
        SCOPED_TRACE(code);
        // A code such as "zh_TW" splits into language and territory, while "en" and "ko" become
        // language-only locales.
        const QStringList parts = QString::fromLatin1(code).split(QLatin1Char('_'));
        const AppLocalizations& lang =
            localizationsForLocale(parts.size() > 1 ? AppLocale(parts[0], parts[1]) : AppLocale(parts[0]));
        switchCatalogue(lang);
        PollTestWindow w;
        w.core->answers["chat.getInviteLinkInfo"] = [](const QJsonObject&) {
            return PollsFakeCore::ok(QJsonObject{{"link_type", "open"}});
        };
        w.navigator->push(new JoinGroupPreviewPage("corvane://join?p=" + base64Url(kInvitation)));
        w.settle();
        ASSERT_NE(w.find<StyledLabel>("joinPreviewName"), nullptr);
        EXPECT_EQ(w.find<StyledLabel>("joinPreviewName")->text(), lang.unknown());
    }
    // English is restored after the loop so later tests are not left in the last language.
    switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

// A refused application shows the core's refusal and leaves the page ready, with the join button
// still there, so a second try can follow.
TEST(JoinGroupPreviewPage, ARefusedApplicationStaysReadyAndASuccessShowsTheResult) {
    PollTestWindow w;
    const qint64 expires = QDateTime(QDate(2027, 1, 2), QTime(3, 4)).toMSecsSinceEpoch();
    w.core->answers["chat.getInviteLinkInfo"] = [expires](const QJsonObject&) {
        return PollsFakeCore::ok(
            QJsonObject{{"group_name", "Hikers"}, {"link_type", "open"}, {"expire_time", expires}});
    };
    w.core->answers["chat.applyToJoinGroup"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("You are banned from this group");
    };
    auto* page = new JoinGroupPreviewPage("corvane://join?p=" + base64Url(kInvitation));
    w.navigator->push(page);
    w.settle();
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewKind")->text(), l10n().openToJoin());
    EXPECT_EQ(w.find<StyledLabel>("joinPreviewExpiry")->text(), "2027-01-02 03:04");
    ASSERT_TRUE(clickNamed(w, "joinPreviewJoin"));
    EXPECT_EQ(w.capsule(), "You are banned from this group");
    EXPECT_FALSE(page->submitted());
    EXPECT_EQ(w.core->lastAsyncBody("chat.applyToJoinGroup")["link_json"].toString(),
              QString::fromUtf8(kInvitation));

    // The second attempt succeeds: the result message shows, the page reports it was submitted,
    // and the join button is removed.
    w.core->answers["chat.applyToJoinGroup"] = [](const QJsonObject&) { return PollsFakeCore::ok(); };
    ASSERT_TRUE(clickNamed(w, "joinPreviewJoin"));
    EXPECT_EQ(w.capsule(), l10n().applicationAwaitingMember());
    EXPECT_TRUE(page->submitted());
    EXPECT_EQ(w.find<QWidget>("joinPreviewJoin"), nullptr);
    // "Back to Home" pops the preview, leaving only the first page.
    ASSERT_TRUE(clickNamed(w, "joinPreviewBackToHome"));
    EXPECT_EQ(w.navigator->depth(), 1);
}

}  // namespace

namespace {

// Deep-link source with no link at start-up; arrive emits linkReceived as a link handed over to
// the running client would.
class HandedLinks : public DeepLinkSource {
public:
    QString initialLink() const override { return {}; }
    void arrive(const QString& link) { Q_EMIT linkReceived(link); }
};

// A link that a later launch hands to the running client opens the preview on the root navigator:
// the back gestures, the bar's back and "Back to Home" each leave it for the first route, before and
// after applying.
TEST(JoinGroupPreviewPage, ALinksPreviewIsLeftByEveryWayBackBeforeAndAfterApplying) {
    PollTestWindow w;
    w.core->answers["chat.getInviteLinkInfo"] = [](const QJsonObject&) {
        return PollsFakeCore::ok(QJsonObject{{"group_name", "Hikers"}, {"link_type", "open"}});
    };
    w.core->answers["chat.applyToJoinGroup"] = [](const QJsonObject&) { return PollsFakeCore::ok(); };
    Navigator* nav = nullptr;
    QWidget* home = nullptr;
    // The hooks build the first route as a navigator whose only page is home and push each
    // arriving link's preview onto the root app; both are captured so the test can inspect them.
    OrlimoApp::Hooks hooks;
    hooks.firstRoute = [&](QWidget* parent) -> QWidget* {
        nav = new Navigator(parent);
        home = new QWidget();
        nav->push(home);
        return nav;
    };
    hooks.openJoinPreview = [](OrlimoApp& root, const QString& link) {
        root.pushPage(new JoinGroupPreviewPage(link));
    };
    HandedLinks links;
    OrlimoApp root(hooks, &links);
    root.resize(480, 800);
    root.show();
    // Settling here also waits up to 3000 ms for navigator animations and flushes deferred
    // deletes, so a popped preview is destroyed before the next case looks for widgets.
    const auto settle = [&] {
        w.settle();
        testing_support::spinUntil([&] { return !nav->isAnimating(); }, 3000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing_support::drainEvents();
    };
    settle();

    struct Case {
        const char* name;
        bool applyFirst;
        std::function<void(QWidget*)> leave;
    };
    // Makes a way back that sends one key, with optional modifiers, to the preview page.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        return [k, m](QWidget* page) { QTest::keyClick(page, k, m); };
    };
    // Four ways back are tried before applying; after applying, Escape and "Back to Home" are
    // tried, and each must return to the home page.
    const std::vector<Case> cases = {
        {"Escape", false, key(Qt::Key_Escape)},
        {"Alt+Left", false, key(Qt::Key_Left, Qt::AltModifier)},
        {"mouse back", false, [](QWidget* page) { QTest::mouseClick(page, Qt::BackButton); }},
        {"the bar's back", false,
         [](QWidget* page) { page->findChild<QAbstractButton*>("appBarBack")->click(); }},
        {"Escape after applying", true, key(Qt::Key_Escape)},
        {"Back to Home after applying", true,
         [](QWidget* page) { page->findChild<QAbstractButton*>("joinPreviewBackToHome")->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sends a fresh link, so each starts with a new preview as the second page of
        // the root navigator.
        links.arrive("corvane://join?p=" + base64Url(kInvitation));
        settle();
        ASSERT_EQ(nav->depth(), 2) << "the preview is on the root navigator";
        auto* page = qobject_cast<JoinGroupPreviewPage*>(nav->top());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->findChild<QAbstractButton*>("appBarBack")->isVisible());
        // Applying first checks that the submitted state does not block any way back.
        if (c.applyFirst) {
            ASSERT_TRUE(clickNamed(w, "joinPreviewJoin"));
            settle();
            ASSERT_TRUE(page->submitted());
        }
        c.leave(page);
        settle();
        EXPECT_EQ(nav->depth(), 1);
        EXPECT_EQ(nav->top(), home);
        EXPECT_TRUE(home->isVisible());
    }
}

}  // namespace

namespace {

// A horizontal wheel over a card acts as a swipe that deletes that application, and a context-menu
// event starts picking with that card.
TEST(MyGroupApplicationsPage, ASwipeDeletesOneAndASecondaryClickStartsPicking) {
    PollTestWindow w;
    QJsonArray rows{applicationJson("a"), applicationJson("b")};
    w.core->answers["chat.getMyGroupApplications"] = [&](const QJsonObject&) {
        return PollsFakeCore::ok(rows);
    };
    auto* page = new MyGroupApplicationsPage();
    w.navigator->push(page);
    w.settle();
    QWidget* card = w.find<QWidget>("application_b");
    ASSERT_NE(card, nullptr);
    // A horizontal wheel towards the start, two notches.
    for (int i = 0; i < 2; ++i) {
        // Two notches with a horizontal angle delta of 120 each form the swipe; the pixel delta is
        // empty and no scroll phase is given.
        QWheelEvent wheel(QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(card, &wheel);
    }
    // The rows are changed before settling so the reload after the single delete returns only "a".
    rows = {applicationJson("a")};
    w.settle();
    EXPECT_EQ(w.core->lastAsyncBody("chat.deleteMyGroupApplication")["local_group_id"].toString(), "b");
    ASSERT_EQ(page->selection().rows().size(), 1);

    card = w.find<QWidget>("application_a");
    ASSERT_NE(card, nullptr);
    // A mouse-reason context menu on the card starts select mode with "a" as the only pick.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), card->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(card, &menu);
    w.settle();
    EXPECT_TRUE(page->selection().selectMode());
    EXPECT_EQ(page->selection().selected(), (QStringList{"a"}));
    // While picking, a swipe deletes nothing.
    const auto deletes = w.core->calls("chat.deleteMyGroupApplication").size();
    // The card is looked up again because picking rebuilds the cards, and the same two-notch swipe
    // then must not reach the core.
    card = w.find<QWidget>("application_a");
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(card, &wheel);
    }
    w.settle();
    EXPECT_EQ(w.core->calls("chat.deleteMyGroupApplication").size(), deletes);
}

}  // namespace
