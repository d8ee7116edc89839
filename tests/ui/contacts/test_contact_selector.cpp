// The contact selector shared by forwarding, sharing and new groups: its lists, chips and rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "contacts_window.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/share_receive_page.h"
#include "rows_on_page.h"
#include "tab_walk.h"
#include "ui/focus_ring.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/contacts/contact_selector_widget.h"
#include "widgets/general_avatar.h"

using testing_support::spinUntil;

namespace {

// The core sends up to ten recent contacts, more than fit across: the strip scrolls sideways by the
// side wheel and by dragging, a drag chooses nobody, and the last one can be chosen.
TEST(ContactSelector, TheRecentStripReachesContactsPastItsWidth) {
    ContactsWindow f;
    for (int i = 0; i < 10; ++i) {
        f.core->selectData.recentContacts.append(
            friendInfo(QStringLiteral("u%1").arg(i), QStringLiteral("P%1").arg(i)));
    }
    f.navigator->push(new QWidget());
    auto* page = SendContactCardPage::sharing("u-cid", "Cid", "");
    f.show(page);
    ContactSelectorWidget* selector = page->selector();
    QWidget* viewport = selector->list()->viewport();
    const int stripY = 34 + 50;  // under the heading, in the middle of the strip
    const int end = 8 + 10 * 75 + 8 - viewport->width();
    ASSERT_GT(end, 200) << "the strip must not fit for this case";

    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(400, stripY));
    QTest::mouseMove(viewport, QPoint(300, stripY));
    QTest::mouseMove(viewport, QPoint(200, stripY));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, stripY));
    f.settle();
    EXPECT_EQ(selector->recentOffset(), 200);
    EXPECT_TRUE(selector->state().selectedUserIds().isEmpty()) << "a drag chooses nobody";

    for (int i = 0; i < 20; ++i) {
        QWheelEvent e(QPointF(200, stripY), viewport->mapToGlobal(QPoint(200, stripY)), QPoint(),
                      QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    }
    EXPECT_EQ(selector->recentOffset(), end);
    const int lastCentre = 8 + 9 * 75 + 37 - end;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(lastCentre, stripY));
    f.settle();
    EXPECT_EQ(selector->state().selectedUserIds(), QStringList{"u9"});
}

// Picking friends one after another with quick clicks, aimed before the first: the chips wrap onto
// new lines over the list, and the list scrolls by as much, so each click lands on the friend it was
// aimed at.
TEST(ContactSelector, TheRowsStayUnderThePointerAsTheChipsWrap) {
    ContactsWindow f;
    for (int i = 0; i < 30; ++i) {
        f.core->selectData.allFriends.append(
            friendInfo(QStringLiteral("u%1").arg(i), QStringLiteral("A friend with a long name %1").arg(i)));
    }
    f.navigator->push(new QWidget());
    auto* page = SendContactCardPage::sharing("u-cid", "Cid", "");
    f.show(page);
    QListView* list = page->selector()->list();
    const auto before = rowsOnPage(page, list);
    ASSERT_GT(before.size(), 8);
    const int firstFriend = 1;  // under the heading of all friends
    const int stripBefore = page->findChild<QWidget*>(QStringLiteral("selectorStrip"))->height();
    QStringList aimed;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto band = before[firstFriend + i];
        const QPoint at(page->width() / 2, (band.first + band.second) / 2);
        QWidget* target = page->childAt(at);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(page, at));
        f.settle();
        aimed.append(QStringLiteral("u%1").arg(i));
        EXPECT_EQ(rowsOnPage(page, list), before);
    }
    EXPECT_EQ(page->selector()->state().selectedUserIds(), aimed);
    EXPECT_GT(page->findChild<QWidget*>(QStringLiteral("selectorStrip"))->height(), stripBefore)
        << "the chips never wrapped";
}

// The lists are read without blocking the screen: a spinner stands in the list until they arrive,
// what was typed meanwhile filters them, and a selector that went first is never touched by its reply.
TEST(ContactSelector, ReadsItsListsWithoutBlockingAndOutlivesNothing) {
    ContactsWindow f;
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann"), friendInfo("u-bob", "Bob")};
    f.core->held = {"storage.getContactSelectData"};
    f.navigator->push(new QWidget());
    auto* page = SendContactCardPage::sharing("u-cid", "Cid", "");
    f.show(page);
    ContactSelectorWidget* selector = page->selector();
    EXPECT_TRUE(selector->loading());
    EXPECT_TRUE(f.find<QWidget>("selectorSpinner")->isVisible());
    EXPECT_TRUE(selector->state().filteredFriends().isEmpty());
    EXPECT_TRUE(std::none_of(f.core->syncCalls.cbegin(), f.core->syncCalls.cend(), [](const auto& c) {
        return c.method == "storage.getContactSelectData";
    })) << "nothing is read on the GUI thread's own time";
    selector->searchField()->setText("bo");
    ASSERT_EQ(f.core->pending.size(), 1);
    f.core->release(0);
    f.settle();
    EXPECT_FALSE(selector->loading());
    EXPECT_FALSE(f.find<QWidget>("selectorSpinner")->isVisible());
    ASSERT_EQ(selector->state().filteredFriends().size(), 1);
    EXPECT_EQ(selector->state().filteredFriends()[0].userId, "u-bob");

    // Gone before the reply: an unreadable reply lands on nothing and shows nothing.
    f.core->refusals.insert("storage.getContactSelectData", QJsonObject{{"code", 0}, {"data", "not a map"}});
    auto* gone = new ContactSelectorWidget(true, true, {}, {}, page);
    ASSERT_EQ(f.core->pending.size(), 1);
    delete gone;
    f.core->release(0);
    f.settle();
    EXPECT_EQ(currentTopCapsule(), nullptr);
    // The same reply to a selector still shown says so.
    auto* shown = new ContactSelectorWidget(true, true, {}, {}, page);
    f.core->release(0);
    f.settle();
    EXPECT_FALSE(shown->loading());
    ASSERT_NE(currentTopCapsule(), nullptr);
    EXPECT_TRUE(currentTopCapsule()->message().startsWith(l10n().loadFailed(QString())));
}

// The keyboard picks as the mouse does: Tab reaches the list on a person, not on a heading; the
// arrows pass over the headings and the divider and move along the recent strip; Space and Return
// tick the one the keyboard is on. Rows: 0 recent heading, 1 strip, 2 divider, 3 friends heading,
// 4 and 5 the friends.
TEST(ContactSelector, TheKeyboardWalksThePeopleAndTicksThem) {
    ContactsWindow f;
    f.core->selectData.recentContacts = {friendInfo("u-r0", "Rae"), friendInfo("u-r1", "Rex")};
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann"), friendInfo("u-bob", "Bob")};
    f.navigator->push(new QWidget());
    auto* page = SendContactCardPage::intoChat("u-cid", "P");
    f.show(page);
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    ContactSelectorWidget* selector = page->selector();
    QListView* list = selector->list();
    ASSERT_TRUE(spinUntil([&] { return !selector->loading(); }));
    ASSERT_EQ(testing_support::tabUntil(&f.window, [list](QWidget* w) { return w == list; }), list);
    EXPECT_TRUE(FocusRing::shown(list));
    EXPECT_EQ(list->currentIndex().row(), 1) << "the keyboard rests on the strip, not its heading";

    struct Step {
        Qt::Key key;
        int row;
        QStringList chosen;
    };
    const std::vector<Step> steps = {
        {Qt::Key_Right, 1, {}},
        {Qt::Key_Space, 1, {"u-r1"}},
        {Qt::Key_Down, 4, {"u-r1"}},
        {Qt::Key_Return, 4, {"u-r1", "u-ann"}},
        {Qt::Key_Down, 5, {"u-r1", "u-ann"}},
        {Qt::Key_Space, 5, {"u-r1", "u-ann", "u-bob"}},
        {Qt::Key_Down, 5, {"u-r1", "u-ann", "u-bob"}},
        {Qt::Key_Up, 4, {"u-r1", "u-ann", "u-bob"}},
        {Qt::Key_Up, 1, {"u-r1", "u-ann", "u-bob"}},
        {Qt::Key_Left, 1, {"u-r1", "u-ann", "u-bob"}},
        {Qt::Key_Return, 1, {"u-r1", "u-ann", "u-bob", "u-r0"}},
        {Qt::Key_Up, 1, {"u-r1", "u-ann", "u-bob", "u-r0"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(list, steps[i].key);
        f.settle();
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->currentIndex().row(), steps[i].row);
        EXPECT_EQ(selector->state().selectedUserIds(), steps[i].chosen);
    }

    // Where groups are offered (sharing), a group's row is ticked the same way.
    f.core->selectData = {};
    f.core->selectData.allFriends = {friendInfo("u-ann", "Ann")};
    f.core->selectData.groups = {{"s1", "g1", "Hikers", "", {}, 3, {}}};
    auto* share = new ShareReceivePage({{"one", SharedItem::Kind::Text}});
    f.show(share);
    QListView* shareList = share->selector()->list();
    ASSERT_TRUE(spinUntil([&] { return !share->selector()->loading(); }));
    ASSERT_EQ(testing_support::tabUntil(&f.window, [shareList](QWidget* w) { return w == shareList; }),
              shareList);
    EXPECT_EQ(shareList->currentIndex().row(), 1) << "the keyboard rests on the group, not its heading";
    QTest::keyClick(shareList, Qt::Key_Return);
    EXPECT_EQ(share->selector()->state().selectedGroupIds(), QStringList{"g1"});
}

// Friend and group rows show the avatar picture the store has, not only the initial.
TEST(ContactSelector, FriendAndGroupRowsShowTheirAvatarPicture) {
    QTemporaryDir dir;
    const QString green = dir.filePath("green.png");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    ASSERT_TRUE(picture.save(green));
    GeneralAvatar::setSources(AvatarSources{
        [green](const QString&) -> std::optional<QString> { return green; }, [](const QString&) {}});
    ContactsWindow f;
    UserSimpleInfo ann = friendInfo("u-ann", "Ann");
    ann.avatarUrl = "https://avatars.test/ann.png";
    f.core->selectData.allFriends = {ann};
    f.core->selectData.groups = {{"s1", "g1", "Hikers", "https://avatars.test/g1.png", {}, 3, {}}};
    f.navigator->push(new QWidget());
    auto* page = new ShareReceivePage({{"one", SharedItem::Kind::Text}});
    f.show(page);
    QWidget* viewport = page->selector()->list()->viewport();
    // Group row under its heading, then the divider, the friends' heading and the friend row.
    const int groupY = 34 + 30;
    const int friendY = 34 + 60 + 1 + 34 + 30;
    // The pictures are decoded off the GUI thread and show once they are there.
    QImage shot;
    ASSERT_TRUE(spinUntil([&] {
        shot = viewport->grab().toImage();
        return shot.pixelColor(36 * shot.devicePixelRatio(), friendY * shot.devicePixelRatio()) ==
               QColor(0, 255, 0);
    }));
    EXPECT_EQ(shot.pixelColor(36 * shot.devicePixelRatio(), groupY * shot.devicePixelRatio()),
              QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(36 * shot.devicePixelRatio(), friendY * shot.devicePixelRatio()),
              QColor(0, 255, 0));
    GeneralAvatar::setSources({});
}

}  // namespace
