#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "ui/bottom_sheet.h"
#include "ui/motion.h"
#include "ui/navigator.h"

namespace {

// Starts a push and records what it answers.
struct Pushed {
    std::optional<QVariant> result;
};

QCoro::Task<> awaitPush(Navigator* nav, QWidget* page, Pushed* out) {
    out->result = co_await nav->push(page);
}

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion::setInstant(true);
        window.resize(800, 600);
        nav = new Navigator(&window);
        nav->resize(800, 600);
        root = new QWidget();
        nav->push(root);
    }

    void TearDown() override { Motion::setInstant(false); }

    QWidget window;
    Navigator* nav = nullptr;
    QWidget* root = nullptr;
};

TEST_F(NavigatorTest, PushAnswersTheResultItIsPoppedWith) {
    Pushed first;
    awaitPush(nav, new QWidget(), &first);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_FALSE(first.result.has_value());

    ASSERT_TRUE(nav->pop(QStringLiteral("picked")));
    ASSERT_TRUE(first.result.has_value());
    EXPECT_EQ(first.result->toString(), QStringLiteral("picked"));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top(), root);
}

TEST_F(NavigatorTest, TheFirstPageIsNeverPopped) {
    EXPECT_FALSE(nav->pop(1));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top(), root);
}

TEST_F(NavigatorTest, ReplaceAnswersNullForTheReplacedPageAndKeepsDepth) {
    Pushed replaced;
    awaitPush(nav, new QWidget(), &replaced);
    auto* next = new QWidget();
    Pushed second;
    [](Navigator* n, QWidget* p, Pushed* out) -> QCoro::Task<> { out->result = co_await n->replace(p); }(
                                                  nav, next, &second);
    ASSERT_TRUE(replaced.result.has_value());
    EXPECT_TRUE(replaced.result->isNull());
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top(), next);
    nav->pop(7);
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->toInt(), 7);
}

TEST_F(NavigatorTest, APageDeletedFromOutsideLeavesTheStackAndAnswersNull) {
    auto* page = new QWidget();
    Pushed pushed;
    awaitPush(nav, page, &pushed);
    delete page;
    ASSERT_TRUE(pushed.result.has_value());
    EXPECT_TRUE(pushed.result->isNull());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, RemoveTakesAPageOutWhereverItLies) {
    window.show();
    // Under a cover: taken out at once, the cover stays on top and shows, the page under it is shown
    // again once the cover goes.
    QPointer<QWidget> covered = new QWidget();
    Pushed coveredResult;
    awaitPush(nav, covered, &coveredResult);
    auto* cover = new QWidget();
    Pushed coverResult;
    awaitPush(nav, cover, &coverResult);
    // A page that closes itself under another answers its caller with its own result.
    ASSERT_TRUE(nav->remove(covered, QStringLiteral("sent")));
    ASSERT_TRUE(coveredResult.result.has_value());
    EXPECT_EQ(*coveredResult.result, QVariant(QStringLiteral("sent")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top(), cover);
    EXPECT_EQ(nav->pageAt(0), root);
    EXPECT_FALSE(coverResult.result.has_value());
    EXPECT_TRUE(cover->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(covered.isNull());
    EXPECT_FALSE(nav->remove(covered)) << "a page no longer in the stack";
    nav->pop();
    EXPECT_EQ(nav->top(), root);
    EXPECT_TRUE(root->isVisible());

    // On top: popped, as the back button would.
    QPointer<QWidget> onTop = new QWidget();
    Pushed onTopResult;
    awaitPush(nav, onTop, &onTopResult);
    ASSERT_TRUE(nav->remove(onTop, true));
    ASSERT_TRUE(onTopResult.result.has_value());
    EXPECT_EQ(*onTopResult.result, QVariant(true));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(onTop.isNull());

    // The first page and strangers stay.
    QWidget stranger;
    EXPECT_FALSE(nav->remove(root));
    EXPECT_FALSE(nav->remove(&stranger));
    EXPECT_EQ(nav->depth(), 1);
}

// A page that leaves for another puts it in its own place: beneath a page opened over it meanwhile,
// or on top as a plain replace; a page with no route here replaces nothing.
TEST_F(NavigatorTest, ReplaceRoutePutsThePageInTheOldOnesPlace) {
    window.show();
    QPointer<QWidget> leaving = new QWidget();
    Pushed leavingResult;
    awaitPush(nav, leaving, &leavingResult);
    auto* over = new QWidget();
    nav->push(over);
    auto* next = new QWidget();
    ASSERT_TRUE(nav->replaceRoute(leaving, next));
    ASSERT_TRUE(leavingResult.result.has_value());
    EXPECT_TRUE(leavingResult.result->isNull());
    ASSERT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->pageAt(1), next);
    EXPECT_EQ(nav->top(), over);
    EXPECT_TRUE(over->isVisible());
    EXPECT_FALSE(next->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving.isNull());

    auto* last = new QWidget();
    ASSERT_TRUE(nav->replaceRoute(over, last));
    EXPECT_EQ(nav->top(), last);
    EXPECT_EQ(nav->depth(), 3);

    QPointer<QWidget> unused = new QWidget();
    QWidget stranger;
    EXPECT_FALSE(nav->replaceRoute(&stranger, unused));
    EXPECT_TRUE(unused.isNull()) << "the page nobody took is deleted";
    EXPECT_EQ(nav->depth(), 3);
}

TEST_F(NavigatorTest, PoppedPagesAreDeletedOnceTheyHaveLeft) {
    QPointer<QWidget> page = new QWidget();
    nav->push(page);
    nav->pop();
    EXPECT_TRUE(page.isNull());
}

TEST_F(NavigatorTest, DestroyingTheNavigatorAnswersNullAfterItsPagesAreGone) {
    QPointer<QWidget> caller = root;
    Pushed pushed;
    bool callerAliveWhenAnswered = true;
    [](Navigator* n, QPointer<QWidget> c, Pushed* out, bool* alive) -> QCoro::Task<> {
        out->result = co_await n->push(new QWidget());
        *alive = !c.isNull();
    }(nav, caller, &pushed, &callerAliveWhenAnswered);
    delete nav;
    ASSERT_TRUE(pushed.result.has_value());
    EXPECT_TRUE(pushed.result->isNull());
    EXPECT_FALSE(callerAliveWhenAnswered);
}

TEST_F(NavigatorTest, OfFindsTheNearestNavigatorAndRootOfTheOutermost) {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    auto* inner = new Navigator();
    layout->addWidget(inner);
    auto* innerPage = new QWidget();
    auto* button = new QWidget(innerPage);
    inner->push(innerPage);
    nav->push(page);

    EXPECT_EQ(Navigator::of(button), inner);
    EXPECT_EQ(Navigator::rootOf(button), nav);
    EXPECT_EQ(Navigator::of(page), nav);
    EXPECT_EQ(Navigator::rootOf(page), nav);

    // Pushing on the nested navigator leaves the outer stack alone.
    Pushed nested;
    awaitPush(inner, new QWidget(), &nested);
    EXPECT_EQ(inner->depth(), 2);
    EXPECT_EQ(nav->depth(), 2);
    inner->pop(QStringLiteral("inner"));
    EXPECT_EQ(nested.result->toString(), QStringLiteral("inner"));
    EXPECT_EQ(nav->depth(), 2);
}

TEST_F(NavigatorTest, OnlyTheTopOpaquePageIsShownAtRest) {
    window.show();
    auto* second = new QWidget();
    nav->push(second, {RouteTransition::None, true});
    auto* overlayPage = new QWidget();
    nav->push(overlayPage, {RouteTransition::None, false});
    EXPECT_TRUE(overlayPage->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(root->isVisible());
    EXPECT_EQ(second->geometry(), nav->rect());
}

// A layout switch carries open pages from one navigator to another: the caller that opened a page
// still gets what the page is popped with, in either direction and through the switch back.
TEST_F(NavigatorTest, MovedPagesAnswerTheirFirstPushWithTheResultTheyArePoppedWith) {
    window.show();
    auto* panel = new Navigator();
    auto* panelHome = new QWidget();
    panel->push(panelHome);
    nav->push(panel);
    auto* chat = new QWidget();
    auto* board = new QWidget();
    Pushed chatPushed;
    Pushed boardPushed;
    awaitPush(panel, chat, &chatPushed);
    awaitPush(panel, board, &boardPushed);

    nav->adopt(panel->takeAbove(panelHome));
    EXPECT_FALSE(chatPushed.result.has_value()) << "nobody answers a page that only moved";
    EXPECT_FALSE(boardPushed.result.has_value());
    ASSERT_EQ(nav->depth(), 4);
    EXPECT_EQ(nav->top(), board);
    EXPECT_EQ(panel->depth(), 1);

    // Back into the panel and out again before the board is done.
    panel->adopt(nav->takeAbove(panel));
    EXPECT_EQ(panel->top(), board);
    nav->adopt(panel->takeAbove(panelHome));
    EXPECT_FALSE(boardPushed.result.has_value());

    ASSERT_TRUE(nav->pop(QByteArray("drawing")));
    ASSERT_TRUE(boardPushed.result.has_value());
    EXPECT_EQ(boardPushed.result->toByteArray(), QByteArray("drawing"));
    EXPECT_FALSE(chatPushed.result.has_value());

    // Pages handed over that nobody adopts end, and their callers hear null.
    Navigator::discard(nav->takeAbove(panel));
    ASSERT_TRUE(chatPushed.result.has_value());
    EXPECT_TRUE(chatPushed.result->isNull());
    EXPECT_EQ(nav->depth(), 2);
}

// A page that moves pages into its own navigator while that navigator resizes it, as the home screen
// does when the window narrows under it.
class AdoptingOnResize : public QWidget {
public:
    AdoptingOnResize(Navigator* from, QWidget* fromHome) : _from(from), _fromHome(fromHome) {}
    Navigator* into = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (into != nullptr && _from != nullptr) {
            into->adopt(_from->takeAbove(_fromHome));
        }
    }

private:
    QPointer<Navigator> _from;
    QWidget* _fromHome;
};

TEST_F(NavigatorTest, APageThatChangesTheStackWhileResizedLeavesItLaidOut) {
    window.show();
    auto* panel = new Navigator();
    auto* panelHome = new QWidget();
    panel->push(panelHome);
    auto* home = new AdoptingOnResize(panel, panelHome);
    nav->push(home);
    panel->setParent(home);
    panel->show();
    // Enough pages that the routes' storage must grow while the resize walks it.
    std::vector<QWidget*> pages;
    for (int i = 0; i < 9; ++i) {
        pages.push_back(new QWidget());
        panel->push(pages.back());
    }
    home->into = nav;

    nav->resize(500, 600);
    ASSERT_EQ(nav->depth(), 11);
    EXPECT_EQ(nav->top(), pages.back());
    EXPECT_TRUE(pages.back()->isVisible());
    EXPECT_EQ(pages.back()->geometry(), nav->rect());
    EXPECT_FALSE(home->isVisible()) << "the moved pages cover the page that moved them";
    EXPECT_FALSE(pages.front()->isVisible());
}

}  // namespace

namespace {

// A shown window whose navigator holds a first page, with transitions that take their time.
class NavigatorTransition : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        nav = new Navigator(&window);
        nav->resize(600, 400);
        nav->push(new QWidget());
        window.show();
        QCoreApplication::processEvents();
    }

    QWidget window;
    Navigator* nav = nullptr;
};

TEST_F(NavigatorTransition, TheStackChangesAtOnceWhileThePageSlidesInFromTheRight) {
    auto* page = new QWidget();
    nav->push(page);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top(), page);
    EXPECT_TRUE(nav->isAnimating());
    EXPECT_GT(page->x(), 0);  // starts at the right edge
    // A resize settles the transition at its end.
    nav->resize(601, 400);
    EXPECT_FALSE(nav->isAnimating());
    EXPECT_EQ(page->geometry(), nav->rect());
    EXPECT_FALSE(nav->pageAt(0)->isVisible());
}

// A page that counts the times it is painted.
class PaintCounting : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// The frame the window paints right after a push or a pop, before the animation timer has fired even
// once, already shows the page on its way: the transition does not spend its first frame on a screen
// where nothing has moved yet.
TEST_F(NavigatorTransition, TheFirstFrameAfterAChangeShowsThePageOnItsWay) {
    auto* page = new PaintCounting();
    nav->push(page);
    // Posted events only, the paint among them; no timer fires here.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(nav->isAnimating());
    EXPECT_GT(page->x(), 0);
    EXPECT_LT(page->x(), nav->width());
    EXPECT_GT(page->paints, 0);

    nav->pop();  // settles the push first
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(nav->isAnimating());
    EXPECT_GT(page->x(), 0);
    EXPECT_LT(page->x(), nav->width());
}

}  // namespace

namespace {

// The desktop's back action: the navigator the user is in pops first, then the one around it; a
// dialog, a sealed page and a field that takes the key stop it.
class BackActionTest : public NavigatorTest {
protected:
    void SetUp() override {
        NavigatorTest::SetUp();
        window.show();
        inner = new Navigator();
        inner->push(new QWidget());
        nav->push(inner);
    }
    QWidget* pushInner() {
        auto* page = new QWidget();
        inner->push(page);
        return page;
    }
    Navigator* inner = nullptr;
};

TEST_F(BackActionTest, TheInnerNavigatorPopsFirstThenTheOuter) {
    QWidget* page = pushInner();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(nav->depth(), 2);
    QTest::keyClick(inner->top(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top(), root);
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1) << "the first page is never popped";
}

TEST_F(BackActionTest, NoFocusAnywhereStillPopsTheWindowsNavigator) {
    pushInner();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1) << "from the window itself: its outermost navigator";
}

TEST_F(BackActionTest, AnOpenSheetASealedPageAndOtherKeysPopNothing) {
    QWidget* page = pushInner();
    auto* field = new QLineEdit(page);
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(inner->depth(), 2) << "editing keys stay with the field";

    auto shown = BottomSheet::show(page, new QLabel("sheet"));
    QCoreApplication::processEvents();
    QTest::mouseClick(page, Qt::BackButton);
    EXPECT_EQ(inner->depth(), 2) << "nothing pops under an open sheet";

    auto* lock = new QWidget();
    auto locked = nav->push(lock, RouteOptions{RouteTransition::None, true, true});
    QTest::keyClick(lock, Qt::Key_Escape);
    EXPECT_EQ(nav->top(), lock) << "a sealed page stays";
}

// A popup menu is a window of its own: the Escape that closes it pops nothing under it, and no back
// action acts while it is open.
TEST_F(BackActionTest, EscapeOnAnOpenMenuClosesOnlyTheMenu) {
    QWidget* page = pushInner();
    page->activateWindow();
    QPointer<QMenu> menu = new QMenu(page);
    menu->addAction(QStringLiteral("Accept"));
    menu->addAction(QStringLiteral("Decline"));
    menu->popup(page->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    ASSERT_EQ(QApplication::activePopupWidget(), menu);

    QTest::mouseClick(page, Qt::BackButton);
    EXPECT_EQ(inner->depth(), 2) << "the mouse's back button pops nothing under an open menu";
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu && !menu->isVisible(); }));
    EXPECT_EQ(inner->depth(), 2) << "the menu's Escape popped the page under it";
    EXPECT_EQ(nav->depth(), 2);

    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(inner->depth(), 1) << "once the menu is closed, Escape goes back again";
}

}  // namespace
