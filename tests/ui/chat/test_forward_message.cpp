/*
 * Drives the forward-message page through the chat window fixture's fake core. Each test builds a
 * page over two messages, picks recipients with its contact selector, clicks Send and reads back
 * what the core recorded for net.forwardLocalMsgs. The core's hold and release let a test look at
 * the page while a request is in flight, and refuse makes the call fail. The fixture's successes
 * and errors lists collect what the page reports. A QPointer guard tells whether the page closed
 * itself after a send.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "chat_window.h"
#include "pages/chat/action_icons.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/forward_message.h"
#include "services/detached.h"
#include "ui/spinner.h"
#include "widgets/contacts/contact_selector_widget.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class ForwardMessageTest : public ::testing::Test, public ChatWindowFixture {
protected:
    // m1 has the later time (2000) but comes first, so the body checks below show the request
    // keeps the order it was given rather than sorting by time.
    void open() {
        page = new ForwardMessage({makeMessage("peer", "peer", "m1", 2000, "first"),
                                   makeMessage("peer", "me", "m2", 1000, "second")});
        guard = page;
        navigator->push(page);
        show();
    }
    // Left dangling once the page closes itself; only guard can say whether that happened.
    ForwardMessage* page = nullptr;
    QPointer<ForwardMessage> guard;
};

TEST_F(ForwardMessageTest, OneFriendAndOneGroupGoInOneRequestAndSuccessCloses) {
    open();
    EXPECT_EQ(page->sendButton()->text(), "Send (0)");
    EXPECT_FALSE(page->sendButton()->isEnabled());
    page->selector()->toggleUser("u1");
    page->selector()->toggleGroup("g1");
    EXPECT_EQ(page->sendButton()->text(), "Send (2)");
    ASSERT_TRUE(page->sendButton()->isEnabled());
    // hold keeps the core from answering until release, so the page stays mid-request.
    core->hold = true;
    page->sendButton()->click();
    drainEvents();
    // While the request runs the button gives way to a spinner: one request at a time.
    EXPECT_TRUE(page->forwarding());
    EXPECT_FALSE(page->sendButton()->isVisible());
    // A second forward started directly while the first is held must not reach the core, so the
    // count below stays at 1.
    runDetached(page->_doForward(), "second try");
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.forwardLocalMsgs"), 1);
    const QJsonObject body = core->lastAsyncBody("net.forwardLocalMsgs");
    // Friends and groups travel in separate arrays of the same single body.
    EXPECT_EQ(body.value("user_ids").toArray(), QJsonArray{"u1"});
    EXPECT_EQ(body.value("local_group_ids").toArray(), QJsonArray{"g1"});
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("client_message_id").toString(), "m1");
    EXPECT_EQ(messages[1].toObject().value("sender_id").toString(), "me");
    core->hold = false;
    // Once answered, success closes and deletes the page, so from here only the guard may be
    // touched.
    core->release();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(successes, QStringList{"Forwarded"});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ForwardMessageTest, ARefusalKeepsThePageAndTheChoiceForAnotherTry) {
    // The page shows the refusal's own text as the error, as the check below expects.
    core->refuse.insert("net.forwardLocalMsgs", {3, "Burn-after-reading messages cannot be forwarded"});
    open();
    page->selector()->toggleUser("u1");
    page->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    drainEvents();
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(errors, QStringList{"Burn-after-reading messages cannot be forwarded"});
    EXPECT_TRUE(successes.isEmpty());
    EXPECT_FALSE(page->forwarding());
    EXPECT_EQ(page->selectedUserIds(), QStringList{"u1"});
    EXPECT_TRUE(page->sendButton()->isEnabled());

    // With the refusal removed, the selection kept from the first try goes out on a plain click.
    // The count of 2 covers both clicks.
    core->refuse.remove("net.forwardLocalMsgs");
    page->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(core->asyncCount("net.forwardLocalMsgs"), 2);
}

TEST_F(ForwardMessageTest, DeselectingEverythingDisablesSendAndSendsNothing) {
    open();
    page->selector()->toggleUser("u1");
    // Toggling the same user twice leaves nobody selected.
    page->selector()->toggleUser("u1");
    EXPECT_EQ(page->sendButton()->text(), "Send (0)");
    EXPECT_FALSE(page->sendButton()->isEnabled());
    // Calling the forward directly, past the disabled button, still sends nothing and keeps the
    // page open.
    runDetached(page->_doForward(), "forward");
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.forwardLocalMsgs"), 0);
    EXPECT_FALSE(guard.isNull());
}

// Forward from a bubble's menu through the shell's own push, then back out: the page and the
// factory that made it each let go of their copy of the messages. A compiler that destroyed the
// factory's captures twice left the page reading freed messages as it went (a crash, or an invalid
// read under a memory checker).
TEST_F(ForwardMessageTest, ForwardingFromABubbleAndGoingBackLeavesTheMessagesIntact) {
    // installChatPages replaces the bubble services, so they are saved here and put back at the
    // end.
    const BubbleServices savedBubbles = BubbleServices::current();
    installChatPages(ShellServices::current());
    // Uses the shell's default push rather than the fixture's, so the page is built by the factory
    // that installChatPages set up.
    ShellServices::current().pushPage = ShellServices::defaults().pushPage;
    show();
    const QList<Message> chosen{makeMessage("peer", "peer", "m1", 2000, "first"),
                                makeMessage("peer", "me", "m2", 1000, "second")};
    // A second round opens and pops again after the first page and its factory are gone, and must
    // still find both messages intact.
    for (int round = 0; round < 2; ++round) {
        QWidget* context = navigator->top();
        ASSERT_NE(context, nullptr);
        // The bubble's menu hands over a list of its own that ends with the call.
        BubbleServices::current().openForward(context, QList<Message>(chosen.cbegin(), chosen.cend()));
        ASSERT_TRUE(spinUntil([&] { return qobject_cast<ForwardMessage*>(navigator->top()); }));
        QPointer<ForwardMessage> forward = qobject_cast<ForwardMessage*>(navigator->top());
        ASSERT_EQ(forward->messages().size(), 2);
        EXPECT_EQ(forward->messages()[1].parsedContent().text, "second");
        ASSERT_TRUE(navigator->pop());
        ASSERT_TRUE(spinUntil([&] { return forward.isNull(); }));
        drainEvents();
    }
    // The test's own list is untouched by both rounds.
    EXPECT_EQ(chosen[0].clientMessageId, "m1");
    BubbleServices::current() = savedBubbles;
}

}  // namespace
