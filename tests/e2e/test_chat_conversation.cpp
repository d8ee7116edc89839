/*
 * Runs end-to-end checks of the chat screens against a second client process, the peer, and
 * compares what each side sees. The fixture's `befriend` registers Robin through the screens, has
 * the peer send a friend request, and accepts it through the core's HTTP API. Most tests then push
 * a `PrivateChatPage` or `GroupChatPage` onto the navigator and type into its composer. Meanwhile
 * the peer sends, edits, recalls or quotes messages through its JSON `call` interface, and
 * `spinUntil` polls the page's timeline for the result. Each chat test calls `installChatPages`
 * before it pushes a page.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "local_http_server.h"
#include "models/user.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/home_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "ui/network_image_cache.h"
#include "widgets/polls/poll_card.h"

using testing_support::spinUntil;

namespace {

class ChatConversationTest : public RealCoreShellTest {
protected:
    // Registers "Robin" through the screens and makes the peer (Sam) a friend.
    void befriend(PeerProcess& peer) {
        // An ASSERT inside this void helper only leaves the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        ASSERT_TRUE(peer.ready());
        // The peer asks first, and the client accepts by the peer's user id. `await` blocks until
        // the core's coroutine finishes, so the two are friends once this returns.
        ASSERT_TRUE(peer.requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
        ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    }
    // The peer's stored copy of what it sent: its client message id.
    static QString sentId(const QJsonObject& reply) {
        // A reply without `data` or `client_message_id` yields an empty string, which is why the
        // id is checked for emptiness before it is used.
        return reply.value("data").toObject().value("client_message_id").toString();
    }
    // Sends as the peer into a private chat (`chat_type` "P"). Callers pass the recipient's user
    // id (`me`) as the chat id.
    QJsonObject peerSend(PeerProcess& peer, const QString& chatId, const QString& text) {
        return peer.call(
            "net.sendPlainTextChat",
            QJsonObject{{"chat_id", chatId}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
    }
    // Applies `check` to the first loaded message with that client id and returns its answer. It
    // returns false while the message is not in the timeline yet, so `spinUntil` keeps polling.
    // With an always-true check it only tests presence.
    static bool shows(PrivateChatPage* page, const QString& cmid,
                      const std::function<bool(const Message&)>& check) {
        for (const Message& m : page->timeline().messages()) {
            if (m.clientMessageId == cmid) {
                return check(m);
            }
        }
        return false;
    }
};

// A link preview's picture is downloaded once, by the core library, which stores the copy the card
// then shows; the client's own network cache stays out of it.
TEST_F(ChatConversationTest, ALinkPreviewsPictureIsDownloadedOnce) {
    ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
    LocalHttpServer server;
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 160));
    // The PNG is encoded into memory, so the local server can serve the exact bytes whose colour
    // is checked later.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    server.set(QStringLiteral("/og.png"), {200, png, "image/png", false});
    // The cache lives under the test directory and is made the shared one, so any download the
    // client itself started would show in `downloadsStarted()`.
    NetworkImageCache cache(dir.path() + QStringLiteral("/images"), NetworkImageCache::Limits{});
    NetworkImageCache::setShared(&cache);
    const QString url = server.url(QStringLiteral("/og.png"));
    {
        // The braces destroy the card before `setShared(nullptr)` runs and before `cache` goes out
        // of scope.
        LinkPreviewBubbleCard card(LinkPreview{url, QStringLiteral("A page"), {}, url, {}}, false);
        card.resize(300, 240);
        card.show();
        auto* image = card.findChild<PreviewImage*>();
        ASSERT_NE(image, nullptr);
        // `Source::local` together with `hasPicture()` means the card shows the core's stored
        // copy. The wait allows up to 20 seconds.
        ASSERT_TRUE(spinUntil(
            [&] { return image->source() == PreviewImage::Source::local && image->hasPicture(); }, 20000))
            << "the core's copy never showed";
        // The centre pixel must be the fill colour (200, 40, 160), which proves the served picture
        // was drawn.
        EXPECT_EQ(image->grab().toImage().pixelColor(image->rect().center()), QColor(200, 40, 160));
        // Waiting until the cache is idle makes the zero count final. Zero cache downloads and
        // exactly one server hit together show that the core fetched the picture once.
        ASSERT_TRUE(spinUntil([&] { return !cache.isDownloading(url); }));
        EXPECT_EQ(cache.downloadsStarted(), 0);
        EXPECT_EQ(server.hits(QStringLiteral("/og.png")), 1);
    }
    NetworkImageCache::setShared(nullptr);
}

TEST_F(ChatConversationTest, BothDirectionsEditRecallReplyAndPagingBackThroughFiveHundred) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();

    // 500 messages from the peer before the chat opens.
    QString firstId;
    // Each send must report code 0. Streaming `i` names the failing message.
    for (int i = 1; i <= 500; ++i) {
        // `firstId` keeps the oldest message, so the timeline can later prove that paging reached
        // it.
        const QJsonObject reply = peerSend(peer, me, QStringLiteral("history %1").arg(i));
        ASSERT_EQ(reply.value("code").toInt(-1), 0) << i;
        if (i == 1) {
            firstId = sentId(reply);
        }
    }
    // The newest stored message comes first, so the history is complete when `first()` reads
    // "history 500". The wait is 60 seconds.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto r = CoreApi::Storage::getMessages(peerId);
            return r.ok() && r.data && !r.data->isEmpty() &&
                   r.data->first().parsedContent().text == QStringLiteral("history 500");
        },
        60000))
        << "the peer's history never arrived";

    installChatPages(ShellServices::current());
    auto* page = new PrivateChatPage(peerId, QStringLiteral("Sam"));
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
    // The page opens with only the most recent 50 loaded.
    ASSERT_EQ(page->timeline().count(), 50);

    // Paging back through all 500 by scrolling the list towards the top.
    ASSERT_TRUE(spinUntil(
        [&] {
            // Each poll scrolls another 600 pixels towards older messages, and paging stops once
            // `hasMore` turns false.
            page->listView()->scrollByPixels(600);
            return !page->timeline().hasMore;
        },
        60000));
    // The 500 and whatever the friendship itself left in the chat.
    EXPECT_GE(page->timeline().count(), 500);
    // `indexOf` finds the oldest of the 500, proving that the loaded pages reach back to the
    // start.
    EXPECT_GE(page->timeline().indexOf(peerId, firstId), 0);
    // Returns to the newest end before sending, so new rows arrive at index 0.
    page->_scrollToBottom(false);

    // Me to the peer: the echo appears in my list and the peer receives it.
    QTest::keyClicks(page->composer()->field(), QStringLiteral("hi Sam"));
    // Return in the composer's field sends the typed text.
    QTest::keyClick(page->composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        // `first()` is the newest message, here the local echo of the send.
        return page->timeline().messages().first().parsedContent().text == QStringLiteral("hi Sam");
    }));
    // `waitEvent` yields an empty object when no matching event arrives within 20 seconds.
    EXPECT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("hi Sam"), 20000).isEmpty());

    // The peer to me, then edited and recalled while the chat is open.
    const QString liveId = sentId(peerSend(peer, me, QStringLiteral("live words")));
    ASSERT_FALSE(liveId.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return shows(page, liveId, [](const Message&) { return true; }); }));
    EXPECT_EQ(page->timeline().messages().first().clientMessageId, liveId);
    // `new_content` is itself a compact JSON string holding `text`, not a nested object.
    const QJsonObject edit = peer.call(
        "chat.editMessage",
        QJsonObject{{"chat_id", me},
                    {"client_message_id", liveId},
                    {"new_content", QString::fromUtf8(QJsonDocument(QJsonObject{{"text", "edited words"}})
                                                          .toJson(QJsonDocument::Compact))}});
    ASSERT_EQ(edit.value("code").toInt(-1), 0) << QJsonDocument(edit).toJson().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return shows(page, liveId, [](const Message& m) { return m.parsedContent().text == "edited words"; });
    })) << "the edit was not seen live";
    // A second message is used for the recall, so the edited `liveId` stays available for the
    // reply below.
    const QString recallId = sentId(peerSend(peer, me, QStringLiteral("oops")));
    ASSERT_TRUE(spinUntil([&] { return shows(page, recallId, [](const Message&) { return true; }); }));
    ASSERT_EQ(peer.call("chat.recallMessage", QJsonObject{{"chat_id", me}, {"client_message_id", recallId}})
                  .value("code")
                  .toInt(-1),
              0);
    // A recall keeps the row in the timeline and changes its `status` to "recalled".
    ASSERT_TRUE(spinUntil([&] {
        return shows(page, recallId, [](const Message& m) { return m.status == QStringLiteral("recalled"); });
    })) << "the recall was not seen live";

    // A reply quoting the peer's edited message.
    const int at = page->timeline().indexOf(peerId, liveId);
    ASSERT_GE(at, 0);
    // Starts a reply that quotes the edited message's row before the text is typed.
    page->rowParams(at).onReply(QString());
    QTest::keyClicks(page->composer()->field(), QStringLiteral("quoting you"));
    QTest::keyClick(page->composer()->field(), Qt::Key_Return);
    const QJsonObject received =
        peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("quoting you"), 20000);
    ASSERT_FALSE(received.isEmpty());
    // The whole event is serialised and searched for `liveId`, so the check does not depend on
    // which field carries the quote.
    const QString raw = QString::fromUtf8(QJsonDocument(received).toJson());
    EXPECT_TRUE(raw.contains(liveId)) << "the reply does not name the quoted message";
    ASSERT_TRUE(spinUntil([&] {
        const Message& newest = page->timeline().messages().first();
        return newest.parsedContent().text == QStringLiteral("quoting you");
    }));
    // Row 0 is the newest, which is the reply just sent.
    const MessageBubbleParams row = page->rowParams(0);
    ASSERT_TRUE(row.replyToMessage.has_value());
    EXPECT_EQ(row.replyToMessage->clientMessageId, liveId);
}

// A group of two: I make it with the peer invited, then both talk in it through the group screen, and
// the peer's reply quoting my message is shown with its quote.
TEST_F(ChatConversationTest, AGroupConversationWithThePeerBothWays) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();

    // Creates the group with the peer as its only invitee, and waits for the core's answer.
    const auto created = testing_support::await(
        CoreApi::StorageHttp::createGroup(QStringLiteral("Walkers"), QString(), QStringList{peerId}));
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    ASSERT_TRUE(created.data.has_value());
    const QString groupId = created.data->localGroupId;
    ASSERT_FALSE(
        peer.waitEvent(QStringLiteral("groupInviteReceived"), QStringLiteral("Walkers"), 20000).isEmpty());
    // The peer keeps its own local id for the same group. That id, not `groupId`, is the chat id
    // the peer must use.
    const QJsonObject groups = peer.call(QStringLiteral("http.getMyGroups"), QString());
    const QJsonArray peerGroups = groups.value("data").toArray();
    // The peer belongs to no other group, so the single entry is this one.
    ASSERT_EQ(peerGroups.size(), 1) << QJsonDocument(groups).toJson().toStdString();
    const QString peerGroupId = peerGroups.first().toObject().value("local_group_id").toString();

    installChatPages(ShellServices::current());
    auto* page = new GroupChatPage(groupId, QStringLiteral("Walkers"));
    navigator->push(page);
    // The page is ready once its info is loaded and it has finished entering. `enterError` then
    // tells whether entering failed.
    ASSERT_TRUE(spinUntil([&] { return page->groupPageInfo().has_value() && !page->isEntering(); }));
    EXPECT_TRUE(page->enterError().isEmpty()) << page->enterError().toStdString();
    // The invited peer must appear among the members before messages are exchanged.
    ASSERT_TRUE(spinUntil([&] { return page->members().contains(peerId); }));

    // Me to the group: the echo shows in my list and the peer receives it in its copy of the group.
    QTest::keyClicks(page->composer()->field(), QStringLiteral("hello walkers"));
    QTest::keyClick(page->composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        return !page->timeline().messages().isEmpty() &&
               page->timeline().messages().first().parsedContent().text == QStringLiteral("hello walkers");
    }));
    // The id of my echo is recorded so the peer's reply can quote it.
    const QString mineId = page->timeline().messages().first().clientMessageId;
    const QJsonObject arrived =
        peer.waitEvent(QStringLiteral("chatMessageNew"), QStringLiteral("hello walkers"), 20000);
    ASSERT_FALSE(arrived.isEmpty()) << "the peer never received the group message";
    // The event the peer receives names the group by the peer's own group id.
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(arrived).toJson()).contains(peerGroupId));

    // The peer to the group, quoting mine: it appears live, under its sender, with the quote.
    const QJsonObject reply = peer.call(
        QStringLiteral("net.sendPlainTextChat"),
        QJsonObject{
            {"chat_id", peerGroupId},
            {"chat_type", "G"},
            {"text", "hi Robin"},
            {"content_type", "text"},
            {"message_metadata",
             QJsonObject{{"reply_metadata", QJsonObject{{"reply_to_client_message_id", mineId},
                                                        {"reply_to_sender_id", me},
                                                        {"reply_to_content_snippet", "hello walkers"}}}}}});
    ASSERT_EQ(reply.value("code").toInt(-1), 0) << QJsonDocument(reply).toJson().toStdString();
    // The newest row must come from the peer's user id, not be my own echo.
    ASSERT_TRUE(spinUntil([&] {
        const Message& newest = page->timeline().messages().first();
        return newest.senderId == peerId && newest.parsedContent().text == QStringLiteral("hi Robin");
    })) << "the peer's group message was not seen live";
    const MessageBubbleParams row = page->rowParams(0);
    // The row is marked as a group row, and its quote points at my message.
    EXPECT_TRUE(row.isGroup);
    ASSERT_TRUE(row.replyToMessage.has_value());
    EXPECT_EQ(row.replyToMessage->clientMessageId, mineId);
}

// Sam, an administrator, disbands the group while it is open here: its header counts no members any
// more and the poll Robin created offers no closing.
TEST_F(ChatConversationTest, AGroupThePeerDisbandsOffersNoClosingAndCountsNoMembers) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString peerId = peer.userId();
    const auto created = testing_support::await(
        CoreApi::StorageHttp::createGroup(QStringLiteral("Rowers"), QString(), QStringList{peerId}));
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString groupId = created.data->localGroupId;
    ASSERT_FALSE(
        peer.waitEvent(QStringLiteral("groupInviteReceived"), QStringLiteral("Rowers"), 20000).isEmpty());
    const QJsonArray peerGroups =
        peer.call(QStringLiteral("http.getMyGroups"), QString()).value("data").toArray();
    ASSERT_EQ(peerGroups.size(), 1);
    const QString peerGroupId = peerGroups.first().toObject().value("local_group_id").toString();
    // Makes the peer an administrator before it disbands the group from its side.
    ASSERT_TRUE(testing_support::await(CoreApi::Chat::promoteToAdmin(groupId, peerId)).ok());

    installChatPages(ShellServices::current());
    auto* page = new GroupChatPage(groupId, QStringLiteral("Rowers"));
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->groupPageInfo().has_value() && !page->isEntering(); }));
    // Two members are Robin and the peer, so the header subtitle reads the localized count for 2.
    ASSERT_TRUE(spinUntil([&] { return page->members().size() == 2; }));
    auto* title = page->findChild<ChatTitle*>(QStringLiteral("chatTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->subtitle(), l10n().membersCount(2));

    CoreApi::Net::Poll poll;
    poll.localGroupId = groupId;
    poll.title = QStringLiteral("Which river?");
    poll.options = {QStringLiteral("A. Thames"), QStringLiteral("B. Cam")};
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPollChat(poll)).ok());
    // Returns the first visible poll card, or null. `findChildren` can also return cards that are
    // not currently shown.
    const auto shownCard = [&]() -> PollCard* {
        for (PollCard* card : page->findChildren<PollCard*>()) {
            if (card->isVisible()) {
                return card;
            }
        }
        return nullptr;
    };
    // Before the disbanding, the creator's card offers closing (`showClose`).
    ASSERT_TRUE(spinUntil([&] { return shownCard() != nullptr && shownCard()->model().showClose; }, 20000))
        << "the creator's open poll offers no closing";

    // The peer disbands by its own group id while the page here stays open.
    const QJsonObject disbanded = peer.call(QStringLiteral("chat.dismissGroup"), peerGroupId);
    ASSERT_EQ(disbanded.value(QStringLiteral("code")).toInt(-1), 0)
        << disbanded.value(QStringLiteral("message")).toString().toStdString();
    // The locked notice turning into the disbanded text marks the moment the open page learnt of
    // it. The card and subtitle checks come after this.
    ASSERT_TRUE(spinUntil([&] { return page->lockedNotice() == l10n().groupDisbanded(); }, 20000))
        << "the open chat never learnt of the disbanding";
    EXPECT_TRUE(spinUntil([&] { return shownCard() != nullptr && !shownCard()->model().showClose; }, 5000))
        << "a disbanded group's poll still offers Close Poll";
    EXPECT_EQ(title->subtitle(), QString()) << "a disbanded group still counts its members";
}

}  // namespace
