/*
 * Tests how pushPage and replacePage send a page either onto a Navigator stack or, in a wide
 * layout, to a right panel. The fixture installs navigation sources that read an optional switch
 * and collect RightPanelBuilder requests, then builds a root Navigator holding a list page. Tests
 * size the window on either side of the 900-pixel threshold. They check the stack depth, the
 * collected panel builders and the answer each coroutine returns.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QVBoxLayout>
#include <optional>

#include "ui/motion.h"
#include "ui/navigator.h"
#include "util/navigation.h"

namespace {

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Instant motion lets pushes and pops finish at once, so the assertions right after each
        // call see the new stack.
        Motion::setInstant(true);
        // An unset switchOn counts as on. Panel requests are stored instead of shown, so tests can
        // call the builders themselves.
        setNavigationSources({[this] { return switchOn.value_or(true); },
                              [this](RightPanelBuilder b) { panelRequests.push_back(std::move(b)); }});
        root = new Navigator(&window);
        list = new QWidget();
        root->push(list);
    }
    void TearDown() override {
        // Empty sources keep later tests from calling this fixture's lambdas after the fixture is
        // gone.
        setNavigationSources({});
        Motion::setInstant(false);
    }

    void resize(int width) {
        window.resize(width, 700);
        // The root sits in no layout that would follow the window, so it is sized along with it.
        root->resize(window.size());
    }

    // Pushes through pushPage and records its answer.
    std::optional<QVariant> open(QWidget* context, QWidget* page) {
        pending.reset();
        // The coroutine runs until it first suspends. If pushPage answers at once, pending is set
        // before open returns; otherwise it stays empty until the page is popped.
        [](QWidget* c, QWidget* p, std::optional<QVariant>* out) -> QCoro::Task<> {
            *out = co_await pushPage(c, p);
        }(context, page, &pending);
        return pending;
    }

    // Answers land here; declared before the window, whose navigators answer when they go.
    std::optional<QVariant> pending;
    // Receives replacePage's answer and, like pending, must outlive the window whose navigators
    // answer as they go.
    std::optional<QVariant> replaced;
    QWidget window;
    Navigator* root = nullptr;
    QWidget* list = nullptr;
    std::optional<bool> switchOn;
    std::vector<RightPanelBuilder> panelRequests;
};

TEST_F(NavigationTest, AtEightNinetyNinePixelsAChatIsAFullPageAtNineHundredItGoesToTheRightPanel) {
    resize(899);
    EXPECT_FALSE(isWideLayout(list));
    open(list, new QWidget());
    EXPECT_EQ(root->depth(), 2);
    EXPECT_TRUE(panelRequests.empty());
    root->pop();

    resize(900);
    EXPECT_TRUE(isWideLayout(list));
    QPointer<QWidget> chat = new QWidget();
    const std::optional<QVariant> answer = open(list, chat);
    // In the wide layout pushPage does not wait for the page, so its answer is already a null
    // QVariant.
    ASSERT_TRUE(answer.has_value());  // null at once
    EXPECT_TRUE(answer->isNull());
    EXPECT_EQ(root->depth(), 1);
    ASSERT_EQ(panelRequests.size(), 1u);
    // The builder hands its page over on the first call and returns null after that, so a panel
    // cannot take the same page twice.
    EXPECT_EQ(panelRequests[0](nullptr), chat.data());
    EXPECT_EQ(panelRequests[0](nullptr), nullptr);  // handed over once
    // The test took the page out of the builder, so it must delete it.
    delete chat.data();
}

TEST_F(NavigationTest, TheSwitchDecidesAndAnAbsentSwitchCountsAsOn) {
    resize(1400);
    // With the switch off, even 1400 pixels counts as narrow and the chat is pushed.
    switchOn = false;
    EXPECT_FALSE(isWideLayout(list));
    open(list, new QWidget());
    EXPECT_EQ(root->depth(), 2);
    EXPECT_TRUE(panelRequests.empty());

    switchOn.reset();
    EXPECT_TRUE(isWideLayout(list));
}

TEST_F(NavigationTest, InsideTheRightPanelPagesStackOnItsOwnNavigator) {
    resize(1400);
    auto* home = new QWidget();
    auto* layout = new QHBoxLayout(home);
    auto* panel = new Navigator();
    layout->addWidget(panel);
    root->replace(home);
    auto* chat = new QWidget();
    panel->push(new QWidget());
    panel->push(chat);

    auto* details = new QWidget();
    // A context inside a Navigator other than the root pushes onto that one. The answer waits
    // until the page pops with a value.
    open(chat, details);
    EXPECT_EQ(panel->top(), details);
    EXPECT_TRUE(panelRequests.empty());
    EXPECT_FALSE(pending.has_value());
    panel->pop(QStringLiteral("done"));
    EXPECT_EQ(pending->toString(), QStringLiteral("done"));
}

TEST_F(NavigationTest, APageHandedToNoPanelIsDeletedWithItsBuilder) {
    resize(1000);
    QPointer<QWidget> page = new QWidget();
    open(list, page);
    ASSERT_FALSE(page.isNull());
    // Destroying the stored builders deletes the page that no panel claimed.
    panelRequests.clear();
    EXPECT_TRUE(page.isNull());
}

TEST_F(NavigationTest, ReplacePageAndAContextWithoutNavigator) {
    resize(600);
    auto* first = new QWidget();
    root->push(first);
    auto* second = new QWidget();
    // replacePage swaps the top page, so the depth stays at 2.
    [](QWidget* c, QWidget* p, std::optional<QVariant>* out) -> QCoro::Task<> {
        *out = co_await replacePage(c, p);
    }(first, second, &replaced);
    EXPECT_EQ(root->top(), second);
    EXPECT_EQ(root->depth(), 2);

    QWidget lonely;
    QPointer<QWidget> orphan = new QWidget();
    // A context with no Navigator above it gets a null answer at once, and its page is deleted.
    const std::optional<QVariant> answer = open(&lonely, orphan);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isNull());
    EXPECT_TRUE(orphan.isNull());
}

}  // namespace
