#include <QTest>

#include "bubble_fixture.h"
#include "pages/chat/bubble/bubble_dialogs.h"

using namespace bubble_samples;

namespace {

// The bubble's hold through its real clocks and mouse handlers, at a short hold time.
class BubbleHold : public BubbleFixture {
protected:
    void SetUp() override {
        BubbleFixture::SetUp();
        BubbleServices::current().longPressMs = 30;
    }
    // Binds `m` with a recorder of multi-select and presses the middle of its burn cover, else of its
    // content: where a tap would act.
    void pressOn(const Message& m) {
        MessageBubbleParams p = params(m);
        p.onEnterMultiSelect = [this] { ++multiSelects; };
        bind(p);
        const BubbleGeometry& g = bubble->geometryNow();
        at = g.cover.isNull() ? g.content.center() : g.cover.center();
        QTest::mousePress(bubble, Qt::LeftButton, {}, at);
    }
    // Lets the hold time and the double-tap wait pass several times over.
    static void waitOutTheClocks() { QTest::qWait(150); }

    int multiSelects = 0;
    QPoint at;
};

Message recalledText() {
    Message m = text("gone", 1);
    m.status = QStringLiteral("recalled");
    return m;
}

}  // namespace

// Held past the hold time, a press opens the menu, or chooses a row that has none; its release is
// no tap of its own.
TEST_F(BubbleHold, HoldingOpensTheMenuOrChoosesAndTheReleaseTapsNothing) {
    struct Case {
        const char* name;
        Message message;
        bool menu;  // else multi-select
    };
    const QList<Case> cases = {
        {"a text", text("hold me", 1), true},
        {"a burn text under its cover", message("text", QJsonObject{{"text", "secret"}, {"burn_ttl", 10}}, 1),
         false},
        {"a recalled text", recalledText(), false},
    };
    for (const Case& c : cases) {
        multiSelects = 0;
        pressOn(c.message);
        ASSERT_TRUE(testing_support::spinUntil(
            [&] { return topModal<MessageMenu>() != nullptr || multiSelects > 0; }, 3000))
            << c.name;
        EXPECT_EQ(topModal<MessageMenu>() != nullptr, c.menu) << c.name;
        EXPECT_EQ(multiSelects, c.menu ? 0 : 1) << c.name;
        if (MessageMenu* menu = topModal<MessageMenu>()) {
            ModalRoute::of(menu)->close();
            testing_support::drainEvents();
        }
        QTest::mouseRelease(bubble, Qt::LeftButton, {}, at);
        waitOutTheClocks();
        EXPECT_EQ(topModal<MessageMenu>(), nullptr) << c.name << ": the release tapped";
        EXPECT_EQ(multiSelects, c.menu ? 0 : 1) << c.name;
        EXPECT_EQ(core->asyncCount("burn.markRead"), 0) << c.name << ": the release tapped";
    }
}

// The list shows another message in a row while the user scrolls: a press on the old one neither
// holds nor taps.
TEST_F(BubbleHold, APressOnARowBoundAgainDoesNothing) {
    pressOn(text("scrolled away", 1));
    bind(params(text("scrolled in", 2)));
    waitOutTheClocks();
    QTest::mouseRelease(bubble, Qt::LeftButton, {}, at);
    waitOutTheClocks();
    EXPECT_EQ(topModal<MessageMenu>(), nullptr);
    EXPECT_EQ(multiSelects, 0);
}
