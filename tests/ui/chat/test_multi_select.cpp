/*
 * Drives multi-select on a real private chat page: entering it, toggling rows by clicks or direct
 * calls, the 500 cap, and the bar's delete and forward actions. The fixture seeds a peer "Pat"
 * with 30 messages in the fake core. `open` waits until the peer is loaded and the list has placed
 * rows, so that bubbles exist before any click. Delete results and forwarded pages are observed
 * through the core's call log and the window fixture's `errors` and `pushed` lists.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "chat_window.h"
#include "pages/chat/action_icons.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/chat/private_chat_page.h"
#include "ui/app_bar.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class MultiSelectTest : public ::testing::Test, public ChatWindowFixture {
protected:
    // The current bubble services are copied here and restored in the destructor, so the
    // always-true `fileExists` set below does not leak into other tests.
    MultiSelectTest() : _savedBubble(BubbleServices::current()) {
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        core->store.insert("peer", makeHistory("peer", "peer", 30));
        BubbleServices::current().fileExists = [](const QString&) { return true; };
    }
    ~MultiSelectTest() override { BubbleServices::current() = _savedBubble; }

    void open() {
        page = new PrivateChatPage("peer", "Pat", {}, {});
        navigator->push(page);
        show();
        // The second wait matters because `bubbleAt` returns nothing until the list has laid out
        // rows.
        spinUntil([&] { return page->peerInfo().has_value(); });
        spinUntil([&] { return !page->listView()->positions().isEmpty(); });
        drainEvents();
    }
    const Message& row(int i) const { return page->timeline().messages()[i]; }
    MultiSelectBar* bar() const { return page->multiSelectBar(); }
    // The centre of a message row in the list's viewport.
    QPoint rowCentre(int index) const {
        MessageBubble* b = page->listView()->bubbleAt(index);
        // An empty QPoint comes back when the row has no widget. `clickRow` then fails its hit
        // assertion instead of clicking elsewhere.
        return b ? b->geometry().center() : QPoint();
    }
    // Clicks whatever widget the user would hit at the centre of a row.
    void clickRow(int index) {
        QWidget* vp = page->listView()->viewport();
        const QPoint at = rowCentre(index);
        // The click goes to whatever child sits on top at that point, not to the bubble itself.
        // While choosing, that is the selection layer.
        QWidget* hit = vp->childAt(at);
        ASSERT_NE(hit, nullptr);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(vp, at));
        drainEvents();
    }

    PrivateChatPage* page = nullptr;

private:
    BubbleServices _savedBubble;
};

TEST_F(MultiSelectTest, EnteringSwapsTheBarAndARowTapOnlyToggles) {
    open();
    EXPECT_TRUE(static_cast<bool>(page->rowParams(0).onEnterMultiSelect));
    // Entering through row 2's callback selects row 2 alone, hence "1 Selected".
    page->rowParams(2).onEnterMultiSelect();
    drainEvents();
    ASSERT_TRUE(page->selection().isActive());
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_FALSE(page->appBar()->isVisible());
    EXPECT_EQ(bar()->title(), "1 Selected");
    // While choosing, the rows open nothing and cannot start another selection.
    const MessageBubbleParams p = page->rowParams(0);
    EXPECT_FALSE(static_cast<bool>(p.onImageTap));
    EXPECT_FALSE(static_cast<bool>(p.onEnterMultiSelect));
    ASSERT_TRUE(static_cast<bool>(p.selectedMessages));
    EXPECT_EQ(p.selectedMessages().size(), 1);

    clickRow(0);
    EXPECT_EQ(page->selection().count(), 2);
    EXPECT_TRUE(page->selection().contains(row(0).messageKey()));
    // Row 2 was the first choice, so clicking it again removes it and the count drops from 2 back
    // to 1.
    clickRow(2);
    EXPECT_EQ(page->selection().count(), 1);
    EXPECT_EQ(bar()->title(), "1 Selected");

    bar()->closeButton()->click();
    drainEvents();
    EXPECT_FALSE(page->selection().isActive());
    EXPECT_TRUE(page->appBar()->isVisible());
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(page->selection().count(), 0);
}

TEST_F(MultiSelectTest, ABurnPictureIsNeverOpenedWhileChoosing) {
    Message burn = makeMessage("peer", "peer", "burnpic", 99000);
    burn.contentType = "image";
    burn.assetStatus = "done";
    burn.assetFileId = "f_burn";
    burn.content = R"({"burn_ttl":10,"width":400,"height":300})";
    // Prepending makes the burn picture the newest message, row 0. Selection is entered from row 1
    // so that the picture is reached only by the click.
    core->store["peer"].prepend(burn);
    open();
    ASSERT_EQ(row(0).clientMessageId, "burnpic");
    page->rowParams(1).onEnterMultiSelect();
    drainEvents();
    // The navigator depth and overlay count are taken before the click. If either changes,
    // something opened a viewer for the picture.
    const int depth = navigator->depth();
    const int overlays = static_cast<int>(Overlay::of(&window)->entries().size());
    // The press lands on the selection layer, not on the picture.
    QWidget* hit = page->listView()->viewport()->childAt(rowCentre(0));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), "selectionShield");
    clickRow(0);
    EXPECT_TRUE(page->selection().contains(burn.messageKey()));
    EXPECT_EQ(navigator->depth(), depth);
    EXPECT_EQ(static_cast<int>(Overlay::of(&window)->entries().size()), overlays);
    EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(MultiSelectTest, ForwardFollowsTheChosenKindsAndNothingChosenDisablesBoth) {
    Message voice = makeMessage("peer", "peer", "voice1", 99000);
    voice.contentType = "voice";
    voice.assetStatus = "done";
    voice.assetFileId = "f_voice";
    voice.content = R"({"duration":3})";
    core->store["peer"].prepend(voice);
    open();
    // The voice message was prepended, so row 0 is the voice message and row 1 the first seeded
    // one.
    page->_enterMultiSelect(row(1));
    EXPECT_TRUE(bar()->forwardButton()->isVisibleTo(bar()));
    page->_toggleSelection(row(0));  // the voice message
    EXPECT_FALSE(bar()->forwardButton()->isVisibleTo(bar()));
    page->_toggleSelection(row(0));
    EXPECT_TRUE(bar()->forwardButton()->isVisibleTo(bar()));
    // Removing the last choice leaves "0 Selected", with both actions disabled, but multi-select
    // itself stays active.
    page->_toggleSelection(row(1));
    EXPECT_EQ(bar()->title(), "0 Selected");
    EXPECT_FALSE(bar()->deleteButton()->isEnabled());
    EXPECT_FALSE(bar()->forwardButton()->isEnabled());
    EXPECT_TRUE(page->selection().isActive());
}

TEST_F(MultiSelectTest, The501stChoiceIsIgnored) {
    open();
    page->_enterMultiSelect(row(0));
    // Keys of messages no longer loaded still count.
    for (int i = 0; i < 520; ++i) {
        page->_toggleSelection(makeMessage("peer", "peer", QStringLiteral("old%1").arg(i), i));
    }
    EXPECT_EQ(page->selection().count(), 500);
    EXPECT_EQ(bar()->title(), "500 Selected");
    page->_toggleSelection(row(1));
    EXPECT_FALSE(page->selection().contains(row(1).messageKey()));
}

// One run of the delete flow. `code` 0 lets "chat.deleteLocal" succeed; any other code makes the
// core refuse it with that code. `rowsLeave` is whether the two chosen rows should be gone
// afterwards.
struct DeleteCase {
    const char* name;
    int code;
    bool rowsLeave;
};

TEST_F(MultiSelectTest, RowsLeaveOnlyWhenTheDeleteSucceeded) {
    const DeleteCase cases[] = {{"accepted", 0, true}, {"refused", 7, false}};
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal and the errors are reset every pass, and a fresh page is opened each time,
        // so the refused case does not see the accepted case's state.
        core->refuse.remove("chat.deleteLocal");
        if (c.code != 0) {
            core->refuse.insert("chat.deleteLocal", {c.code, "The store is locked"});
        }
        errors.clear();
        open();
        const Message a = row(1);
        const Message b = row(3);
        page->_enterMultiSelect(a);
        page->_toggleSelection(b);
        const int before = page->timeline().count();
        const int calls = core->asyncCount("chat.deleteLocal");
        bar()->deleteButton()->click();
        drainEvents();
        ASSERT_TRUE(press("deleteConfirm"));
        // The delete only happens after the confirm dialog, so the wait is for the call count to
        // rise past the value taken before the click.
        spinUntil([&] { return core->asyncCount("chat.deleteLocal") > calls; });
        drainEvents();
        const QJsonArray sent = core->lastAsyncBody("chat.deleteLocal").value("messages").toArray();
        ASSERT_EQ(sent.size(), 2);
        // `a` (row 1) was chosen first and is checked as the first entry sent.
        EXPECT_EQ(sent[0].toObject().value("client_message_id").toString(), a.clientMessageId);
        EXPECT_EQ(sent[1].toObject().value("sender_id").toString(), "peer");
        // The wait ends on either outcome: rows removed, or an error reported.
        spinUntil([&] { return page->timeline().count() != before || !errors.isEmpty(); });
        if (c.rowsLeave) {
            EXPECT_EQ(page->timeline().count(), before - 2);
            EXPECT_LT(page->timeline().indexOf(a.senderId, a.clientMessageId), 0);
            EXPECT_FALSE(page->selection().isActive());
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_EQ(page->timeline().count(), before);
            EXPECT_GE(page->timeline().indexOf(b.senderId, b.clientMessageId), 0);
            EXPECT_EQ(errors, QStringList{"The store is locked"});
            // The choice stays for another try.
            EXPECT_EQ(page->selection().count(), 2);
        }
        // The page is closed so that the next pass opens its own page.
        close(page);
    }
}

TEST_F(MultiSelectTest, CancellingTheDeleteAsksNothingOfTheCore) {
    open();
    page->_enterMultiSelect(row(0));
    bar()->deleteButton()->click();
    drainEvents();
    ASSERT_TRUE(press("deleteCancel"));
    EXPECT_EQ(core->asyncCount("chat.deleteLocal"), 0);
    EXPECT_EQ(page->selection().count(), 1);
}

// The list shows the newest first; the forward gets the chosen as they were written, oldest first.
TEST_F(MultiSelectTest, ForwardingHandsTheChosenOldestFirstAndLeavesMultiSelect) {
    open();
    // The list shows the newest first, so row 4 is the oldest of rows 4, 0 and 2. The forward page
    // must receive them as 4, 2, 0.
    page->_enterMultiSelect(row(4));
    page->_toggleSelection(row(0));
    page->_toggleSelection(row(2));
    bar()->forwardButton()->click();
    drainEvents();
    EXPECT_FALSE(page->selection().isActive());
    ASSERT_EQ(pushed.size(), 1);
    auto* forward = qobject_cast<ForwardMessage*>(pushed[0]);
    ASSERT_NE(forward, nullptr);
    ASSERT_EQ(forward->messages().size(), 3);
    EXPECT_EQ(forward->messages()[0].clientMessageId, row(4).clientMessageId);
    EXPECT_EQ(forward->messages()[1].clientMessageId, row(2).clientMessageId);
    EXPECT_EQ(forward->messages()[2].clientMessageId, row(0).clientMessageId);
}

}  // namespace
