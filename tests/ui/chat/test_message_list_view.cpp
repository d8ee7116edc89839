#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "await_task.h"
#include "chat_fake_core.h"
#include "pages/chat/message_list_view.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A list over a plain vector of messages, newest first; `versions` marks rows to bind again.
class ListFixture : public ::testing::Test {
protected:
    void build(int count, bool show = true) {
        messages.clear();
        for (int i = 0; i < count; ++i) {
            messages.append(makeMessage("c", i % 3 ? "peer" : "me", QString("m%1").arg(count - i), count - i,
                                        i % 7 ? "short" : QString(400, QLatin1Char('w'))));
        }
        versions.fill(0, count);
        view = new MessageListView(&window);
        MessageListView::Source s;
        s.messageCount = [this] { return int(messages.size()); };
        s.params = [this](int i) {
            MessageBubbleParams p;
            p.message = messages[i];
            p.isMe = messages[i].senderId == "me";
            return p;
        };
        s.identity = [this](int i) { return messages[i].messageKey(); };
        s.version = [this](int i) { return size_t(versions[i]); };
        view->setSource(std::move(s));
        window.resize(400, 700);
        view->setGeometry(window.rect());
        if (show) {
            window.show();
        }
        drainEvents();
    }
    QWidget window;
    MessageListView* view = nullptr;
    QList<Message> messages;
    QList<int> versions;
};

TEST_F(ListFixture, AHundredThousandRowsBuildWidgetsOnlyNearTheScreen) {
    build(100000);
    ASSERT_FALSE(view->positions().isEmpty());
    EXPECT_EQ(view->positions().first().index, 0);
    const int onScreen = int(view->positions().size());
    for (int i = 0; i < 300; ++i) {
        view->scrollByPixels(250);
    }
    EXPECT_GT(view->positions().first().index, 100);
    // The pool: the rows on screen plus about one screen more, never one widget per row.
    EXPECT_LE(view->bubbleWidgetCount(), onScreen * 3 + 4);
    // Heights are measured only for rows that came near the screen.
    EXPECT_LT(view->cachedHeights(), 2000);
}

// A list that is not shown yet (a page still being built, or behind its spinner) has no size it will
// show at: it measures and binds nothing until it is shown, and then lays the rows out at the width
// they are shown at, the scroll bar's room already taken.
TEST_F(ListFixture, AHiddenListPlacesNothingUntilItIsShown) {
    build(200, false);
    view->rowsChanged();
    view->jumpToIndex(0);
    EXPECT_TRUE(view->positions().isEmpty());
    EXPECT_EQ(view->bubbleWidgetCount(), 0);
    EXPECT_EQ(view->cachedHeights(), 0);

    window.show();
    drainEvents();
    ASSERT_FALSE(view->positions().isEmpty());
    EXPECT_EQ(view->positions().first().index, 0);
    EXPECT_NEAR(view->positions().first().leadingEdge, 0, 1e-6);
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    EXPECT_LT(view->rowWidth(), view->width());
    for (const ItemPosition& p : view->positions()) {
        MessageBubble* row = view->bubbleAt(p.index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->width(), view->rowWidth());
        EXPECT_EQ(row->height(), row->heightForWidth(view->rowWidth()));
    }
}

TEST_F(ListFixture, ScrollToIndexPutsTheRowAtItsAlignment) {
    build(200);
    view->jumpToIndex(120, 0.4);
    drainEvents();
    bool found = false;
    for (const ItemPosition& p : view->positions()) {
        if (p.index == 120) {
            found = true;
            EXPECT_NEAR(p.leadingEdge, 0.4, 0.01);
        }
    }
    EXPECT_TRUE(found);
    view->scrollToIndex(100, 0.3, 50);
    ASSERT_TRUE(spinUntil([&] { return !view->isAnimating(); }));
    for (const ItemPosition& p : view->positions()) {
        if (p.index == 100) {
            EXPECT_NEAR(p.leadingEdge, 0.3, 0.02);
        }
    }
    // The oldest row cannot be pulled below the top edge.
    view->jumpToIndex(199, 0);
    drainEvents();
    EXPECT_EQ(view->positions().last().index, 199);
    EXPECT_NEAR(view->positions().last().trailingEdge, 1.0, 0.01);
}

TEST_F(ListFixture, InsertsAtEitherEndKeepTheRowOnScreenWhereItIs) {
    build(100);
    view->jumpToIndex(40, 0.5);
    drainEvents();
    MessageBubble* row = view->bubbleAt(40);
    ASSERT_NE(row, nullptr);
    const QString id = row->params().message.clientMessageId;
    const int y = row->y();
    messages.prepend(makeMessage("c", "peer", "new1", 1000));
    messages.prepend(makeMessage("c", "peer", "new2", 1001));
    versions.prepend(0);
    versions.prepend(0);
    view->rowsInsertedAtNewest(2);
    MessageBubble* same = view->bubbleAt(42);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->params().message.clientMessageId, id);
    EXPECT_EQ(same->y(), y);
    for (int i = 0; i < 30; ++i) {
        messages.append(makeMessage("c", "peer", QString("old%1").arg(i), -i));
        versions.append(0);
    }
    view->rowsAppendedAtOldest();
    EXPECT_EQ(view->bubbleAt(42)->y(), y);
}

TEST_F(ListFixture, AChangedCopyIsBoundAndMeasuredAgainInPlace) {
    build(20);
    // Short enough that neither copy collapses at the bubble's eight lines, at either width.
    messages[0].content = QStringLiteral("short");
    versions[0] = 1;
    view->rowsChanged();
    MessageBubble* row = view->bubbleAt(0);
    ASSERT_NE(row, nullptr);
    const int before = row->height();
    messages[0].content = QStringLiteral("many words ").repeated(10);
    versions[0] = 2;
    view->rowsChanged();
    MessageBubble* after = view->bubbleAt(0);
    EXPECT_EQ(after->params().message.content.size(), 110);
    EXPECT_GT(after->height(), before);
    // The newest row still sits on the bottom edge.
    EXPECT_NEAR(view->positions().first().leadingEdge, 0, 1e-6);
    // A width change measures again.
    const int wide = after->height();
    window.resize(250, 700);
    view->setGeometry(window.rect());
    drainEvents();
    EXPECT_GT(view->bubbleAt(0)->height(), wide);
}

// Expanding a long text changes the row's height with the same message: the cached height must go, or
// the taller bubble would be squeezed into its old slot and overlap its neighbours.
TEST_F(ListFixture, ExpandingALongTextMeasuresTheRowAgain) {
    build(3);
    QStringList lines;
    for (int i = 0; i < 12; ++i) {
        lines << QStringLiteral("line %1").arg(i);
    }
    messages[0].content = lines.join(QLatin1Char('\n'));
    versions[0] = 1;
    view->rowsChanged();
    MessageBubble* row = view->bubbleAt(0);
    ASSERT_NE(row, nullptr);
    const int collapsed = row->height();
    const auto toggle = [&] {
        MessageBubble* bubble = view->bubbleAt(0);
        QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().expandLink.center());
        drainEvents();
        return view->bubbleAt(0);
    };
    ASSERT_FALSE(row->geometryNow().expandLink.isNull());
    ASSERT_EQ(row->geometryNow().expandText, QStringLiteral("Expand"));
    MessageBubble* expanded = toggle();
    ASSERT_NE(expanded, nullptr);
    EXPECT_GT(expanded->height(), collapsed);
    EXPECT_EQ(expanded->height(), expanded->heightForWidth(expanded->width()));
    // The row above moved up with it instead of being overlapped.
    MessageBubble* above = view->bubbleAt(1);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->geometry().bottom() + 1, expanded->geometry().top());
    // Collapsing again (expansion is remembered per message for the whole process) measures it back.
    EXPECT_EQ(toggle()->height(), collapsed);
}

}  // namespace
