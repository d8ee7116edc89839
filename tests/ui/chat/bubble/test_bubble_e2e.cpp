// Recall, edit and reactions through the bubble against the real core library, with corvane-peer as
// the other person. The bubble lives in a small host that re-reads its message through the typed
// catalogue whenever the core library pushes messages, as a chat screen does.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>

#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/message_bubble.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "ui/button.h"
#include "ui/modal_route.h"
#include "ui/overlay.h"

using testing_support::spinUntil;

namespace {

// One bubble bound to one message of a private chat, re-bound from the core library's copy on every
// pushed message.
class BubbleHost {
public:
    // Subscribes first, then loads. The bubble is created with `parent`, which owns it, and is
    // laid out 600 px wide.
    BubbleHost(QWidget* parent, QString chatId, QString clientMessageId)
        : _chatId(std::move(chatId)), _clientMessageId(std::move(clientMessageId)) {
        bubble = new MessageBubble(parent);
        // Reloads on every new-message event, whatever its chat, and re-reads the whole chat.
        _pushed = listenGlobalEvents([this](const GlobalEvent& e) {
            if (e.type == GlobalEventType::chatMessageNew) {
                reload();
            }
        });
        reload();
        bubble->setGeometry(0, 0, 600, bubble->heightForWidth(600));
        bubble->show();
    }
    // Re-binds the bubble to the core's current copy of the message. If the message is missing or
    // the request fails, the bubble keeps its last params.
    void reload() {
        const RespData<QList<Message>> page = CoreApi::Storage::getMessages(_chatId);
        for (const Message& m : page.data.value_or(QList<Message>{})) {
            if (m.clientMessageId == _clientMessageId) {
                MessageBubbleParams p;
                p.message = m;
                p.isMe = m.senderId == Global::currentUserId;
                p.windowWidth = 900;
                bubble->setParams(p);
                // The height is recomputed because an edit or a reaction can change it.
                bubble->resize(600, bubble->heightForWidth(600));
            }
        }
    }
    // Reads back what the bubble was last given, so the tests see the state the bubble shows, not
    // a separate copy.
    const Message& message() const { return bubble->params().message; }

    MessageBubble* bubble;

private:
    QString _chatId;
    QString _clientMessageId;
    // Keeps the event listener alive for as long as the host exists.
    Subscription _pushed;
};

// Asks the peer process for up to 50 messages in `chatId` and returns the one with the matching
// client id. If none matches, it returns an empty object, so value() yields empty strings and the
// waits keep polling.
QJsonObject peerCopy(PeerProcess& peer, const QString& chatId, const QString& clientMessageId) {
    const QJsonObject reply =
        peer.call(QStringLiteral("storage.getMessages"), QJsonObject{{"chat_id", chatId}, {"limit", 50}});
    for (const QJsonValue& v : reply.value(QStringLiteral("data")).toArray()) {
        if (v.toObject().value(QStringLiteral("client_message_id")).toString() == clientMessageId) {
            return v.toObject();
        }
    }
    return {};
}

// Taps the action sheet's row with `text`; false when the sheet or the row is not there.
bool tapMenuRow(QWidget& window, const QString& text) {
    // Polls for up to 5000 ms until a visible route holds a MessageMenu, with later routes
    // winning. It then emits activated on the first row whose text matches.
    MessageMenu* menu = nullptr;
    spinUntil(
        [&] {
            for (QWidget* entry : Overlay::of(&window)->entries()) {
                auto* route = qobject_cast<ModalRoute*>(entry);
                if (route != nullptr && !route->isHidden()) {
                    menu = qobject_cast<MessageMenu*>(route->content());
                }
            }
            return menu != nullptr;
        },
        5000);
    if (menu == nullptr) {
        return false;
    }
    for (SheetRow* row : menu->rowWidgets()) {
        if (row->text() == text) {
            emit row->activated();
            return true;
        }
    }
    return false;
}

class BubbleEndToEnd : public RealCoreShellTest {
protected:
    // Registers the client, befriends the peer, and returns its id.
    QString befriend(PeerProcess& peer) {
        // Any failed step returns an empty id. The tests check for that with
        // ASSERT_FALSE(isEmpty()).
        if (registerThroughTheScreens(QStringLiteral("Robin")) == nullptr || !peer.ready()) {
            return {};
        }
        if (!peer.requestFriend(CurrentUser::get().userId)) {
            return {};
        }
        const RespStatus accepted = testing_support::await(CoreApi::Http::acceptFriend(peer.userId()));
        return accepted.ok() ? peer.userId() : QString();
    }
    // Sends a plain text to the peer's chat. On failure it returns a default Message, so the
    // caller's empty-client-id check fails.
    Message send(const QString& peerId, const QString& text) {
        CoreApi::Net::TextMessage m;
        m.chatId = peerId;
        m.chatType = QStringLiteral("P");
        m.text = text;
        const RespData<Message> sent = testing_support::await(CoreApi::Net::sendPlainTextChat(m));
        return sent.data.value_or(Message{});
    }
};

TEST_F(BubbleEndToEnd, RecallAndEditFromTheBubbleReachThePeer) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    const QString peerId = befriend(peer);
    ASSERT_FALSE(peerId.isEmpty());

    const Message first = send(peerId, QStringLiteral("draft words"));
    ASSERT_FALSE(first.clientMessageId.isEmpty());
    // The host is built only after the peer has the message. This way the edit and the recall go
    // to a message the peer already holds.
    ASSERT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), first.clientMessageId).isEmpty());
    BubbleHost host(navigator->top(), peerId, first.clientMessageId);
    ASSERT_EQ(host.message().clientMessageId, first.clientMessageId);

    // Edit through the sheet and its dialog.
    host.bubble->showMessageMenu();
    ASSERT_TRUE(tapMenuRow(window, QStringLiteral("Edit Message")));
    EditMessageDialog* dialog = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (dialog = window.findChild<EditMessageDialog*>()) != nullptr; }, 5000));
    // The new text is typed and confirm is clicked. The result comes back only through the core's
    // push, which calls reload().
    dialog->field()->setPlainText(QStringLiteral("final words"));
    emit dialog->confirmButton()->clicked();
    ASSERT_TRUE(spinUntil([&] { return host.message().status == QLatin1String("edited"); }))
        << "the edited message never came back to the bubble";
    EXPECT_EQ(host.message().parsedContent().text, QStringLiteral("final words"));
    EXPECT_TRUE(host.bubble->geometryNow().edited);
    ASSERT_TRUE(spinUntil([&] {
        // In the peer's store, the chat with us has our user id as its chat id.
        return peerCopy(peer, CurrentUser::get().userId, first.clientMessageId)
            .value("content")
            .toString()
            .contains(QLatin1String("final words"));
    })) << "the peer never saw the edit";

    // Recall through the sheet.
    host.bubble->showMessageMenu();
    ASSERT_TRUE(tapMenuRow(window, QStringLiteral("Recall")));
    ASSERT_TRUE(spinUntil([&] { return host.message().status == QLatin1String("recalled"); }));
    // goneText shows our own recall wording, because isMe is true for this message.
    EXPECT_EQ(host.bubble->geometryNow().goneText, QStringLiteral("you recalled a message"));
    ASSERT_TRUE(spinUntil([&] {
        return peerCopy(peer, CurrentUser::get().userId, first.clientMessageId).value("status").toString() ==
               QLatin1String("recalled");
    })) << "the peer never saw the recall";
}

TEST_F(BubbleEndToEnd, APeersReactionAppearsLiveAndOursReachesThem) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    const QString peerId = befriend(peer);
    ASSERT_FALSE(peerId.isEmpty());
    const QString me = CurrentUser::get().userId;
    const Message sent = send(peerId, QStringLiteral("react to this"));
    ASSERT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), sent.clientMessageId).isEmpty());
    BubbleHost host(navigator->top(), peerId, sent.clientMessageId);
    // A freshly sent message starts with no reaction chips.
    EXPECT_TRUE(host.bubble->geometryNow().chips.isEmpty());

    // The peer reacts in its chat with us (our user id), naming us as the sender of the message.
    const QJsonObject reacted =
        peer.call(QStringLiteral("chat.react"), QJsonObject{{"chat_id", me},
                                                            {"chat_type", "P"},
                                                            {"sender_id", me},
                                                            {"client_message_id", sent.clientMessageId},
                                                            {"emoji", QStringLiteral("🔥")},
                                                            {"action", "add"}});
    ASSERT_EQ(reacted.value("code").toInt(-1), 0) << QJsonDocument(reacted).toJson().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !host.bubble->geometryNow().chips.isEmpty(); }))
        << "the peer's reaction never appeared";
    const auto& chip = host.bubble->geometryNow().chipData.first();
    EXPECT_EQ(chip.emoji, QStringLiteral("🔥"));
    // A single reaction, from the peer, so it is not ours.
    EXPECT_EQ(chip.count, 1);
    EXPECT_FALSE(chip.mine);

    // Tapping the chip adds ours; the peer sees two.
    host.bubble->toggleReaction(QStringLiteral("🔥"));
    ASSERT_TRUE(spinUntil([&] {
        const auto chips = host.bubble->geometryNow().chipData;
        return !chips.isEmpty() && chips.first().count == 2 && chips.first().mine;
    }));
    ASSERT_TRUE(spinUntil([&] {
        const QString meta = peerCopy(peer, me, sent.clientMessageId).value("metadata").toString();
        const QJsonObject reactions = QJsonDocument::fromJson(meta.toUtf8())
                                          .object()
                                          .value("reactions")
                                          .toObject()
                                          .value(QStringLiteral("🔥"))
                                          .toObject();
        // Two user ids under the emoji: the peer's and ours.
        return reactions.size() == 2;
    })) << "the peer never saw our reaction";
}

}  // namespace
