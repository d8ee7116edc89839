#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "chat_window.h"
#include "common/event_bus.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_keys.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/burn_mode_button.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/chat/private_chat_page.h"
#include "ui/action_snack_bar.h"
#include "ui/centred_toast.h"
#include "ui/manual_clock.h"
#include "ui/motion.h"
#include "ui/state_view.h"
#include "util/language_switch.h"
#include "util/toast.h"
#include "widgets/general_avatar.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class PrivateChatTest : public ::testing::Test, public ChatWindowFixture {
protected:
    PrivateChatTest() {
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        core->store.insert("peer", makeHistory("peer", "peer", 120));
    }
    PrivateChatPage* open(const QString& jumpSender = {}, const QString& jumpCmid = {}) {
        page = new PrivateChatPage("peer", "Pat (title)", jumpSender, jumpCmid);
        navigator->push(page);
        show();
        spinUntil([&] {
            return page->peerInfo().has_value() || core->refuse.contains("storage.http.getUserSimpleInfo");
        });
        drainEvents();
        return page;
    }
    void type(const QString& text) { QTest::keyClicks(page->composer()->field(), text); }
    void enter() { QTest::keyClick(page->composer()->field(), Qt::Key_Return); }
    QJsonObject lastSendBody() const { return core->lastAsyncBody("net.sendPlainTextChat"); }
    int draftWrites() const {
        int n = 0;
        for (const auto& c : core->asyncCallsOf("kv.set")) {
            n += c.body().value("key").toString() == KvKey::chatDraftKey("peer") ? 1 : 0;
        }
        return n;
    }
    PrivateChatPage* page = nullptr;
};

TEST_F(PrivateChatTest, OpensOnTheNewestFiftyWithThePeerAndTheDraftRestoredWithoutWritingIt) {
    core->kv.insert(KvKey::chatDraftKey("peer"), "half a thought");
    open();
    EXPECT_EQ(page->timeline().count(), 50);
    EXPECT_TRUE(page->timeline().hasMore);
    EXPECT_EQ(page->timeline().messages().first().clientMessageId, "m000120");
    EXPECT_EQ(page->shownName(), "Pat");
    EXPECT_EQ(page->composer()->text(), "half a thought");
    EXPECT_EQ(draftWrites(), 0);  // restoring is not an edit
    EXPECT_GE(core->syncCount("storage.clearUnread"), 1);
    // The newest row sits on the bottom edge.
    ASSERT_TRUE(spinUntil([&] { return !page->listView()->positions().isEmpty(); }));
    EXPECT_EQ(page->listView()->positions().first().index, 0);
    EXPECT_NEAR(page->listView()->positions().first().leadingEdge, 0, 1e-6);
    // The list builds widgets only for the rows on screen and a little more.
    EXPECT_LT(page->listView()->bubbleWidgetCount(), 50);
}

// A snack bar (a file saved to Downloads) floats above the composer and its microphone, in either
// layout width, instead of covering them.
// Styling a part costs the same each time, and the navigator styles the whole page again when it takes
// it: a page being built styles none of its message area, so each part is styled once, in its place.
TEST_F(PrivateChatTest, ABuiltPageStylesItsMessageAreaOnlyOnceTheNavigatorTakesIt) {
    show();
    page = new PrivateChatPage("peer", "Pat (title)");
    auto* list = page->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->testAttribute(Qt::WA_WState_Polished));
    EXPECT_FALSE(list->viewport()->testAttribute(Qt::WA_WState_Polished));
    navigator->push(page);
    spinUntil([&] { return page->peerInfo().has_value(); });
    drainEvents();
    EXPECT_TRUE(list->testAttribute(Qt::WA_WState_Polished));
    EXPECT_TRUE(list->isVisible());
}

TEST_F(PrivateChatTest, ASnackBarFloatsAboveTheComposer) {
    open();
    for (const int width : {480, 1000}) {
        SCOPED_TRACE(width);
        show(width, 800);
        drainEvents();
        showActionSnackBar(page, QStringLiteral("Reveal in Finder"), QStringLiteral("Saved to Downloads"),
                           {});
        ActionSnackBar* bar = nullptr;
        ASSERT_TRUE(
            spinUntil([&] { return (bar = currentActionSnackBar()) != nullptr && bar->isVisible(); }));
        testing_support::spinUntil([] { return false; }, Motion::kSnackBarMs + 50);  // risen
        bar->place();
        const int composerTop = page->composer()->mapTo(&window, QPoint(0, 0)).y();
        const int barBottom = bar->mapTo(&window, QPoint(0, bar->height())).y();
        EXPECT_LE(barBottom, composerTop) << "the bar covers the composer";
        EXPECT_GT(barBottom, composerTop - 2 * ActionSnackBar::kMargin) << "the bar floats right above it";
        bar->leave();
        ASSERT_TRUE(spinUntil([] { return currentActionSnackBar() == nullptr; }));
    }
}

TEST_F(PrivateChatTest, SendsTheTrimmedTextOnceAndTheEchoArrivesAtTheBottom) {
    open();
    core->hold = true;
    type("  hello there  ");
    EXPECT_GT(draftWrites(), 0);
    enter();
    enter();  // a second Enter while the first send is in flight sends nothing
    page->composer()->sendButton()->click();
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.sendPlainTextChat"), 1);
    EXPECT_EQ(
        lastSendBody(),
        (QJsonObject{
            {"chat_id", "peer"}, {"chat_type", "P"}, {"text", "hello there"}, {"content_type", "text"}}));
    core->hold = false;
    core->release();
    ASSERT_TRUE(spinUntil([&] { return page->composer()->text().isEmpty(); }));
    drainEvents();
    EXPECT_EQ(page->timeline().messages().first().content, "hello there");
    EXPECT_FALSE(core->kv.contains(KvKey::chatDraftKey("peer")));
    // Clearing the field after the send is not an edit either.
    EXPECT_FALSE(core->kv.contains(KvKey::chatDraftKey("peer")));
}

TEST_F(PrivateChatTest, AFailedSendKeepsTheTextTheReplyAndTheDraft) {
    open();
    core->refuse.insert("net.sendPlainTextChat", {100000, "Service timeout"});
    page->rowParams(3).onReply(QString());
    type("answer");
    enter();
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.last(), "Service timeout");
    EXPECT_EQ(page->composer()->text(), "answer");
    EXPECT_TRUE(page->composerState().replyTarget().has_value());
    EXPECT_EQ(core->kv.value(KvKey::chatDraftKey("peer")).toString(), "answer");
    EXPECT_FALSE(page->composerState().isSending());
}

TEST_F(PrivateChatTest, ReplyBarShowsTheTargetAndTheSendCarriesTheReplyMetadata) {
    open();
    const Message target = page->timeline().messages()[2];
    page->rowParams(2).onReply(QString());
    drainEvents();
    ASSERT_TRUE(page->replyBar()->isVisible());
    EXPECT_EQ(page->replyBar()->name(), QStringLiteral("Replying to Pat"));
    EXPECT_EQ(page->replyBar()->snippet(), target.content);
    page->rowParams(4).onReply("quoted part");
    drainEvents();
    EXPECT_EQ(page->replyBar()->snippet(), "\"quoted part\"");
    type("sure");
    enter();
    ASSERT_TRUE(spinUntil([&] { return !page->composerState().replyTarget().has_value(); }));
    const QJsonObject body = lastSendBody();
    EXPECT_EQ(body.value("reply_to_message_id").toInt(), -1);
    const QJsonObject reply = body.value("message_metadata").toObject().value("reply_metadata").toObject();
    EXPECT_EQ(reply.value("reply_to_client_message_id").toString(),
              page->timeline().messages()[5].clientMessageId);
    EXPECT_EQ(reply.value("reply_to_sender_name").toString(), "Pat");
    EXPECT_EQ(reply.value("reply_quote_text").toString(), "quoted part");
    EXPECT_FALSE(page->replyBar()->isVisible());

    page->rowParams(1).onReply(QString());
    drainEvents();
    page->replyBar()->findChild<QAbstractButton*>("replyBarClose")->click();
    drainEvents();
    EXPECT_FALSE(page->replyBar()->isVisible());
}

TEST_F(PrivateChatTest, JumpFromSearchOpensTheHistoricalViewAndThePillGoesBack) {
    open("peer", "m000010");
    ASSERT_TRUE(spinUntil([&] { return page->timeline().isHistoricalView; }));
    EXPECT_EQ(page->highlightedClientMessageId(), std::optional<QString>("m000010"));
    EXPECT_TRUE(page->pill()->isVisible());
    EXPECT_GE(page->timeline().indexOf("peer", "m000010"), 0);
    // 9 older than the target: the oldest end is reached.
    EXPECT_FALSE(page->timeline().hasMore);

    // Pushed new messages are counted, not inserted.
    emitGlobalEvent(GlobalEventType::chatMessageNew,
                    QVariant::fromValue(QList<Message>{makeMessage("peer", "peer", "new1", 200000),
                                                       makeMessage("peer", "peer", "new2", 200001)}));
    drainEvents();
    EXPECT_EQ(page->pill()->newCount(), 2);
    // A reconnection while reading history keeps the window.
    emitGlobalEvent(GlobalEventType::wsConnectStatus, QStringLiteral(R"({"status":2})"));
    drainEvents();
    EXPECT_TRUE(page->timeline().isHistoricalView);

    page->pill()->click();
    drainEvents();
    EXPECT_FALSE(page->timeline().isHistoricalView);
    EXPECT_EQ(page->timeline().count(), 50);
    EXPECT_EQ(page->timeline().messages().first().clientMessageId, "m000120");
    EXPECT_FALSE(page->pill()->isVisible());
}

// A message that just arrived carrying a time older than the loaded window (the peer's clock behind,
// a delivery held up) shows at the bottom while older pages remain; it is not lost.
TEST_F(PrivateChatTest, ALateMessageOlderThanTheWindowShowsAtTheBottom) {
    open();
    ASSERT_EQ(page->timeline().count(), 50);
    ASSERT_TRUE(page->timeline().hasMore);
    Message late = makeMessage("peer", "peer", "late", 500, "sent while offline");
    late.id = 121;  // stored after everything loaded
    emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message>{late}));
    drainEvents();
    ASSERT_EQ(page->timeline().count(), 51);
    EXPECT_EQ(page->timeline().messages().first().clientMessageId, "late");
    ASSERT_TRUE(spinUntil([&] { return page->listView()->bubbleAt(0) != nullptr; }));
    EXPECT_EQ(page->listView()->bubbleAt(0)->params().message.clientMessageId, "late");
}

TEST_F(PrivateChatTest, QuoteTapOnAnUnloadedMessageLoadsItsContextThenPagesNewer) {
    Message reply = makeMessage("peer", "peer", "r1", 130000, "about that");
    reply.replyToMessageId = -1;
    reply.metadata =
        R"({"reply_metadata":{"reply_to_sender_id":"peer","reply_to_client_message_id":"m000020"}})";
    core->store["peer"].prepend(reply);
    open();
    const MessageBubbleParams row = page->rowParams(0);
    ASSERT_TRUE(row.onQuoteTap);
    EXPECT_FALSE(row.replyToMessage.has_value());
    EXPECT_EQ(row.replyToSenderName, std::optional<QString>("Pat"));
    row.onQuoteTap();
    drainEvents();
    EXPECT_TRUE(page->timeline().isHistoricalView);
    EXPECT_EQ(page->timeline().count(), 45);  // 25 newer, the target, its 19 older
    EXPECT_EQ(page->highlightedClientMessageId(), std::optional<QString>("m000020"));
    ASSERT_TRUE(spinUntil([&] { return page->timeline().hasMoreNewer; }));

    core->store["peer"].removeFirst();
    page->_jumpToQuoted("peer", "gone");
    EXPECT_EQ(errors.last(), "Message not found");
}

TEST_F(PrivateChatTest, ScrollingToTheTopPagesOlderMessagesAndKeepsTheReadingPosition) {
    open();
    MessageListView* list = page->listView();
    for (int i = 0; i < 400 && page->timeline().count() == 50; ++i) {
        list->scrollByPixels(200);
        drainEvents();
    }
    ASSERT_EQ(page->timeline().count(), 80);
    const int firstShown = list->positions().first().index;
    MessageBubble* bubble = list->bubbleAt(firstShown);
    ASSERT_NE(bubble, nullptr);
    const int y = bubble->y();
    // A pushed new message at the newest end does not move what the user reads.
    emitGlobalEvent(GlobalEventType::chatMessageNew,
                    QVariant::fromValue(QList<Message>{makeMessage("peer", "peer", "fresh", 500000)}));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    MessageBubble* again = list->bubbleAt(firstShown + 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->params().message.clientMessageId, bubble->params().message.clientMessageId);
    EXPECT_EQ(again->y(), y);
}

// Opening a chat plans one more scroll to the newest message once the first rows have settled. A user
// who scrolled before it is due (the wheel, the scroll bar, the keys) keeps what they scrolled to; a
// move of the screen's own (as an animation makes) is still brought back to the newest message.
TEST_F(PrivateChatTest, TheScrollToTheNewestAfterOpeningLeavesAUserWhoScrolledWhereTheyAre) {
    struct Case {
        const char* name;
        bool byUser;
        std::function<void(MessageListView*)> scroll;
    };
    const Case cases[] = {
        {"a move of the screen's own", false, [](MessageListView* list) { list->scrollByPixels(300); }},
        {"the wheel", true,
         [](MessageListView* list) {
             QWheelEvent wheel(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                               QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(list->viewport(), &wheel);
         }},
        {"the scroll bar", true,
         [](MessageListView* list) {
             QScrollBar* bar = list->verticalScrollBar();
             bar->setSliderPosition(bar->value() - 3 * bar->pageStep());
         }},
        {"the page-up key", true, [](MessageListView* list) { QTest::keyClick(list, Qt::Key_PageUp); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ManualClock clock;
            open();
            MessageListView* list = page->listView();
            ASSERT_TRUE(list->isAttached());
            c.scroll(list);
            drainEvents();
            const QList<ItemPosition> scrolled = list->positions();
            ASSERT_FALSE(scrolled.isEmpty());
            ASSERT_GT(scrolled.first().index, 0) << "the case did not scroll";
            // Long past the planned scroll, and the turn it takes after that.
            clock.advance(1000);
            drainEvents();
            clock.advance(1000);
            drainEvents();
            const QList<ItemPosition> after = list->positions();
            ASSERT_FALSE(after.isEmpty());
            if (c.byUser) {
                EXPECT_EQ(after.first().index, scrolled.first().index);
                EXPECT_DOUBLE_EQ(after.first().leadingEdge, scrolled.first().leadingEdge);
            } else {
                EXPECT_EQ(after.first().index, 0);
            }
        }
        close(page);
    }
}

TEST_F(PrivateChatTest, APeerThatCannotBeLoadedShowsAnErrorWithRetry) {
    core->users.clear();
    core->refuse.insert("storage.http.getUserSimpleInfo", {500, "User service down"});
    open();
    drainEvents();
    auto* error = page->findChild<StateView*>("chatBodyError");
    ASSERT_TRUE(error && error->isVisible());
    EXPECT_EQ(error->message(), "User service down");
    type("x");
    enter();
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.sendPlainTextChat"), 0);

    core->refuse.remove("storage.http.getUserSimpleInfo");
    UserSimpleInfo peer;
    peer.userId = "peer";
    peer.nickname = "Pat";
    core->users.insert("peer", peer);
    emit error->retry();
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
    drainEvents();
    EXPECT_FALSE(error->isVisible());
}

// Without a text of the core's own, the error is the catalogue's, and it follows a change of language
// while it shows; the core's own text is never translated.
TEST_F(PrivateChatTest, ThePeersErrorFollowsALanguageChange) {
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    const AppLocalizations& en = localizationsForLocale(AppLocale(QStringLiteral("en")));
    core->users.clear();
    core->refuse.insert("storage.http.getUserSimpleInfo", {500, ""});
    open();
    drainEvents();
    auto* error = page->findChild<StateView*>("chatBodyError");
    ASSERT_TRUE(error && error->isVisible());
    EXPECT_EQ(error->message(), en.loadFailed(QString()));
    switchCatalogue(ja);
    EXPECT_EQ(error->message(), ja.loadFailed(QString()));

    core->refuse.insert("storage.http.getUserSimpleInfo", {500, "User service down"});
    emit error->retry();
    ASSERT_TRUE(spinUntil([&] { return error->message() == QStringLiteral("User service down"); }));
    switchCatalogue(en);
    EXPECT_EQ(error->message(), QStringLiteral("User service down"));
}

// The header is one title: a tap on the peer's avatar or on the peer's name opens the peer's details.
TEST_F(PrivateChatTest, TheHeadersAvatarAndNameBothOpenThePeersDetails) {
    QStringList opened;
    ShellServices::current().userDetailPage = [&](const QString& id, const QString& name) -> QWidget* {
        opened.append(id + " " + name);
        return nullptr;
    };
    open();
    for (const char* part : {"chatAvatar", "chatTitleName"}) {
        SCOPED_TRACE(part);
        opened.clear();
        auto* target = page->findChild<QWidget*>(QString::fromLatin1(part));
        ASSERT_TRUE(target && target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, target->height() / 2));
        drainEvents();
        EXPECT_EQ(opened, QStringList{"peer Pat"});
    }
}

// The header shows the peer's picture whenever the peer's details bring one: with the details read at
// opening under the name the screen was opened with, and when they change later under the same name.
TEST_F(PrivateChatTest, TheHeaderShowsThePeersAvatarWhenTheDetailsBringOne) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    QImage picture(48, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = pictures.filePath("pat.png");
    ASSERT_TRUE(picture.save(path));
    const QString address = QUrl::fromLocalFile(path).toString();
    // The core recorded the file for its address, as after a download.
    GeneralAvatar::setSources(AvatarSources{[address, path](const QString& key) -> std::optional<QString> {
                                                if (key == userAvatarPathKey(address)) {
                                                    return path;
                                                }
                                                return std::nullopt;
                                            },
                                            [](const QString&) {}});
    const auto headerAvatar = [&] { return page->findChild<GeneralAvatar*>(QStringLiteral("chatAvatar")); };
    for (const bool atOpening : {true, false}) {
        SCOPED_TRACE(atOpening ? "at opening" : "later");
        core->users["peer"].avatarUrl = atOpening ? address : QString();
        page = new PrivateChatPage("peer", "Pat");
        navigator->push(page);
        show();
        ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
        drainEvents();
        if (!atOpening) {
            ASSERT_NE(headerAvatar(), nullptr);
            EXPECT_EQ(headerAvatar()->shown(), GeneralAvatar::Shown::Initial);
            core->users["peer"].avatarUrl = address;
            emitGlobalEvent(GlobalEventType::userReloadUserInfo, QStringLiteral("peer"));
            ASSERT_TRUE(spinUntil([&] { return page->peerInfo()->avatarUrl == address; }));
        }
        ASSERT_TRUE(spinUntil([&] {
            return headerAvatar() != nullptr && headerAvatar()->shown() == GeneralAvatar::Shown::LocalFile;
        })) << "the header keeps the letter";
        EXPECT_EQ(headerAvatar()->address(), address);
        navigator->pop();
        drainEvents();
    }
    GeneralAvatar::setSources({});
}

// A remark given while the chat is open renames its header at once, as it renames the conversation's
// row: the core announces the changed contact, and only an announcement for this peer reloads him.
TEST_F(PrivateChatTest, TheHeaderFollowsARemarkGivenWhileTheChatIsOpen) {
    open();
    auto* title = page->findChild<ChatTitle*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->name(), QStringLiteral("Pat"));
    core->users["peer"].remark = QStringLiteral("Patty");
    const int reads = int(core->asyncCallsOf("storage.http.getUserSimpleInfo").size());
    emitGlobalEvent(GlobalEventType::friendContactsUpdate, QStringLiteral("someone else"));
    drainEvents();
    EXPECT_EQ(int(core->asyncCallsOf("storage.http.getUserSimpleInfo").size()), reads);
    EXPECT_EQ(title->name(), QStringLiteral("Pat"));
    emitGlobalEvent(GlobalEventType::friendContactsUpdate, QStringLiteral("peer"));
    ASSERT_TRUE(spinUntil([&] { return title->name() == QStringLiteral("Patty"); }))
        << title->name().toStdString();
    // Clearing the remark brings the nickname back.
    core->users["peer"].remark.clear();
    emitGlobalEvent(GlobalEventType::friendContactsUpdate, QStringLiteral("peer"));
    ASSERT_TRUE(spinUntil([&] { return title->name() == QStringLiteral("Pat"); }))
        << title->name().toStdString();
}

TEST_F(PrivateChatTest, BlockingThePeerReplacesTheComposerWhileTheScreenStaysOpen) {
    open();
    EXPECT_TRUE(page->composer()->isVisible());
    core->relationship.insert("peer", 2);
    emitGlobalEvent(GlobalEventType::friendRelationshipChanged, QString());
    drainEvents();
    EXPECT_TRUE(page->blockedBanner()->isVisible());
    EXPECT_FALSE(page->composer()->isVisible());
    core->relationship.insert("peer", 1);
    emitGlobalEvent(GlobalEventType::friendRelationshipChanged, QString());
    drainEvents();
    EXPECT_TRUE(page->composer()->isVisible());
}

TEST_F(PrivateChatTest, ClosingStoresTheTrimmedDraft) {
    open();
    type("  later  ");
    close(page);
    const auto drafts = [&] {
        QList<FakeHandler::Call> out;
        for (const auto& c : core->syncCalls) {
            if (c.method == "storage.updateDraft") {
                out.append(c);
            }
        }
        return out;
    }();
    ASSERT_FALSE(drafts.isEmpty());
    EXPECT_EQ(drafts.last().body(), (QJsonObject{{"chat_id", "peer"}, {"draft", "later"}}));
}

TEST_F(PrivateChatTest, LinkPreviewAfterThePauseAndDroppedFromTheSendWhenTheAddressIsGone) {
    core->previews.insert("https://news.test/a",
                          QJsonObject{{"url", "https://news.test/a"}, {"title", "News"}});
    open();
    type("look https://news.test/a");
    ASSERT_TRUE(spinUntil([&] { return page->composerState().showsPreview(); }));
    EXPECT_EQ(core->asyncCount("http.fetchLinkPreview"), 1);
    type(" ok");
    QTest::qWait(900);
    EXPECT_EQ(core->asyncCount("http.fetchLinkPreview"), 1);
    page->composer()->setText("no address any more");
    enter();
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("net.sendPlainTextChat") == 1; }));
    EXPECT_FALSE(lastSendBody().contains("link_preview"));
    EXPECT_FALSE(page->composerState().showsPreview());
}

// The card of a typed address is built with the first preview, over the composer's row and before it
// in the tab order; closing it hides it again.
TEST_F(PrivateChatTest, TheLinkCardIsBuiltWithTheFirstPreviewOverTheComposersRow) {
    core->previews.insert("https://news.test/a",
                          QJsonObject{{"url", "https://news.test/a"}, {"title", "News"}});
    open();
    ChatComposer* composer = page->composer();
    EXPECT_EQ(composer->previewCard(), nullptr);
    type("look https://news.test/a");
    ASSERT_TRUE(spinUntil([&] { return composer->previewCard() && composer->previewCard()->isVisible(); }));
    drainEvents();
    QWidget* card = composer->previewCard();
    auto* row = composer->findChild<QWidget*>(QStringLiteral("composerRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(card->geometry().top(), 0);
    EXPECT_LE(card->geometry().bottom(), row->geometry().top());
    auto* close = card->findChild<QAbstractButton*>(QStringLiteral("linkPreviewClose"));
    ASSERT_NE(close, nullptr);
    QWidget* next = close->nextInFocusChain();
    while (next != close && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, composer->findChild<QWidget*>(QStringLiteral("attachButton")));
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !card->isVisible(); }));
    EXPECT_FALSE(page->composerState().showsPreview());
}

// The options sheet's bell follows what the store answered: a refused write leaves it as it was.
TEST_F(PrivateChatTest, TheMuteBellFollowsTheStoresAnswer) {
    open();
    ASSERT_FALSE(page->isMutedChat());
    core->refuse.insert("kv.set", {500, "Store unavailable"});
    QCoro::waitFor(page->_setMuted(true));
    EXPECT_FALSE(page->isMutedChat());
    EXPECT_EQ(errors, QStringList{"Store unavailable"});
    core->refuse.remove("kv.set");
    QCoro::waitFor(page->_setMuted(true));
    EXPECT_TRUE(page->isMutedChat());
}

// A private chat whose first page cannot be read says so in a plain toast in the middle of the window.
TEST_F(PrivateChatTest, AFirstPageFailureShowsACentredToast) {
    core->refuse.insert("storage.getMessages", {500, "Database locked"});
    open();
    CentredToast* toast = CentredToast::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), "Database locked");
    EXPECT_TRUE(toast->isVisible());
    const QPoint middle = toast->mapTo(&window, toast->rect().center());
    EXPECT_NEAR(middle.x(), window.width() / 2, 2);
    EXPECT_NEAR(middle.y(), window.height() / 2, 2);
    EXPECT_TRUE(infos.isEmpty() && errors.isEmpty()) << "no capsule as well";
}

// While the chat is on screen its messages are read: what arrives clears the unread count again.
TEST_F(PrivateChatTest, MessagesArrivingWhileOpenLeaveNoUnreadCount) {
    open();
    const int cleared = core->syncCount("storage.clearUnread");
    EXPECT_GE(cleared, 1) << "opening clears it";
    Message arriving = makeMessage("peer", "peer", "new-1", 999'000, "are you there?");
    emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message>{arriving}));
    drainEvents();
    EXPECT_EQ(core->syncCount("storage.clearUnread"), cleared + 1);
}

// A chat left open while the language changes follows it: the composer's hint, the fixed texts and
// what the page composes, as the root's LanguageChange reaches every widget.
TEST_F(PrivateChatTest, AnOpenChatFollowsALanguageChange) {
    core->store["peer"].clear();
    open();
    const auto retranslate = [](QStringView language) {
        setCurrentLocalizations(localizationsForLanguageSetting(language, {}));
        QEvent change(QEvent::LanguageChange);
        for (QWidget* w : QApplication::allWidgets()) {
            QCoreApplication::sendEvent(w, &change);
        }
        drainEvents();
    };
    const auto texts = [&] {
        QStringList all;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            all.append(label->text());
        }
        return all;
    };
    EXPECT_EQ(page->composer()->field()->placeholderText(), "Enter message...");
    retranslate(u"es");
    EXPECT_EQ(page->composer()->field()->placeholderText(), "Escribe un mensaje...");
    EXPECT_TRUE(texts().contains(QStringLiteral("No hay más mensajes")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Envía tu primer mensaje para empezar a chatear")));
    EXPECT_FALSE(texts().contains(QStringLiteral("No more messages")));
    // Widgets built once with the page: the selection bar's button and the burn button's tip.
    EXPECT_EQ(page->multiSelectBar()->forwardButton()->text(), QStringLiteral("Reenviar"));
    retranslate(u"zh");
    EXPECT_EQ(page->burnButton()->toolTip(), QStringLiteral("阅后即焚"));
    EXPECT_EQ(page->multiSelectBar()->forwardButton()->text(), QStringLiteral("转发"));
    retranslate(u"en");
    EXPECT_EQ(page->composer()->field()->placeholderText(), "Enter message...");
    EXPECT_EQ(page->burnButton()->toolTip(), "Burn After Read");
}

// What a peer wrote is shown as written wherever a tooltip or label carries it: markup in a name or a
// quoted message is text, not formatting (nor a picture loaded from a path it names).
TEST_F(PrivateChatTest, NamesAndQuotesFromPeersAreShownAsPlainText) {
    const QString name = QStringLiteral("<b>Pat</b><img src=\"/etc/hostname\">");
    core->users["peer"].nickname = name;
    Message quoted = makeMessage("peer", "peer", "mk-1", 999'000, QStringLiteral("<i>look</i> at this"));
    core->store["peer"].prepend(quoted);
    open();
    const auto shownAs = [](const QString& toolTip) {
        QTextDocument doc;
        if (Qt::mightBeRichText(toolTip)) {
            doc.setHtml(toolTip);
        } else {
            doc.setPlainText(toolTip);
        }
        return doc.toPlainText();
    };
    auto* title = page->findChild<QLabel*>("chatTitleName");
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->text(), name);
    EXPECT_EQ(shownAs(title->toolTip()), name);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    page->rowParams(0).onReply(QString());
    drainEvents();
    auto* snippet = page->replyBar()->findChild<QLabel*>("replySnippet");
    ASSERT_NE(snippet, nullptr);
    EXPECT_EQ(shownAs(snippet->toolTip()), "<i>look</i> at this");
    EXPECT_EQ(snippet->textFormat(), Qt::PlainText);
}

// The quote in the reply bar is cut only by the room the bar has once shown, not by the size it had
// before it was laid out.
TEST_F(PrivateChatTest, TheReplyBarsQuoteIsNotCutShortWhenItFits) {
    Message quoted =
        makeMessage("peer", "peer", "mk-2", 999'000, QStringLiteral("Shall we meet at the station at nine?"));
    core->store["peer"].prepend(quoted);
    open();
    page->rowParams(0).onReply(QString());
    drainEvents();
    auto* snippet = page->replyBar()->findChild<QLabel*>("replySnippet");
    ASSERT_NE(snippet, nullptr);
    EXPECT_EQ(snippet->text(), "Shall we meet at the station at nine?");
    EXPECT_GE(snippet->width(), snippet->fontMetrics().horizontalAdvance(snippet->text()))
        << "the bar has room for the whole quote";
}

}  // namespace

// The composer's own text menu (a right click in it) and the attachment sheet opened beside it, however
// they close, leave the keyboard in the composer with its caret: what is typed next lands there.
TEST_F(PrivateChatTest, TheComposerKeepsTheKeyboardHoweverItsMenuCloses) {
    open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ComposerField* field = page->composer()->field();
    // A right click where a user makes it: through the window, which opens the field's menu.
    const auto textMenu = [&]() -> QWidget* {
        const QPoint at = field->viewport()->mapTo(&window, QPoint(30, 10));
        QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, at);
        QMenu* menu = nullptr;
        spinUntil(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
        return menu;
    };
    const auto attachmentSheet = [&]() -> QWidget* {
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("attachButton")), Qt::LeftButton);
        QWidget* sheet = nullptr;
        spinUntil([&] {
            // The sheet of an earlier case may linger, hidden, until its deferred deletion.
            for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("attachmentSheet"))) {
                sheet = w->isVisible() ? w : sheet;
            }
            return sheet != nullptr;
        });
        drainEvents();
        return sheet;
    };
    const auto clickAt = [&](QPoint at) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); };
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> close;
        bool replacesText = false;  // the chosen action selected everything, so typing replaces it
    };
    const std::vector<Case> cases = {
        {"text menu, Escape", textMenu, [](QWidget* menu) { QTest::keyClick(menu, Qt::Key_Escape); }},
        {"text menu, a click outside it", textMenu, [&](QWidget*) { clickAt(QPoint(240, 20)); }},
        {"text menu, an action chosen", textMenu,
         [](QWidget* w) {
             auto* menu = qobject_cast<QMenu*>(w);
             QAction* all = nullptr;
             for (QAction* a : menu->actions()) {
                 all = a->objectName() == QLatin1String("select-all") ? a : all;
             }
             ASSERT_NE(all, nullptr);
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(all).center());
         },
         true},
        {"attachment sheet, Escape", attachmentSheet,
         [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"attachment sheet, a press on the barrier", attachmentSheet,
         [&](QWidget*) { clickAt(QPoint(240, 20)); }},
        {"attachment sheet, Cancel chosen", attachmentSheet,
         [](QWidget* sheet) {
             QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("attachCancel")), Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->clear();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("draft"));
        QWidget* menu = c.open();
        ASSERT_NE(menu, nullptr);
        c.close(menu);
        ASSERT_TRUE(spinUntil([&] {
            const auto entries = Overlay::of(&window)->entries();
            return QApplication::activePopupWidget() == nullptr &&
                   std::none_of(entries.begin(), entries.end(), [](QWidget* e) { return e->isVisible(); });
        }));
        drainEvents();
        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_EQ(keyboard, field) << "the keyboard is at "
                                   << (keyboard ? keyboard->metaObject()->className() : "nothing");
        QTest::keyClicks(keyboard, QStringLiteral(" more"));
        EXPECT_EQ(page->composer()->text(),
                  c.replacesText ? QStringLiteral(" more") : QStringLiteral("draft more"));
    }
}
