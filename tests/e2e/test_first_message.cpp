#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "libso/core_api_http.h"
#include "models/user.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "widgets/home_destinations.h"

using testing_support::spinUntil;

namespace {

const ConversationListModel::Row* conversationWith(HomePage* home, const QString& chatId) {
    ConversationListModel* model = home->messageList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto* found = model->rowAt(row);
        if (found != nullptr && found->conversation.chatId == chatId) {
            return found;
        }
    }
    return nullptr;
}

using FirstMessageTest = RealCoreShellTest;

TEST_F(FirstMessageTest, AFriendsFirstMessageShowsItsBadgeAndTheTabsDotUntilTheChatOnScreenReadsIt) {
    HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    ASSERT_FALSE(me.isEmpty());
    EXPECT_FALSE(home->destinations()->hasBadge(0));

    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_TRUE(peer.ready());
    const QString peerId = peer.userId();

    ASSERT_TRUE(peer.requestFriend(me, QStringLiteral("It's Sam")));
    const RespStatus accepted = testing_support::await(CoreApi::Http::acceptFriend(peerId));
    ASSERT_TRUE(accepted.ok()) << accepted.message.toStdString();

    ASSERT_TRUE(peer.sendText(me, QStringLiteral("hello")));

    ASSERT_TRUE(spinUntil([&] {
        const auto* row = conversationWith(home, peerId);
        return row != nullptr && row->conversation.unreadCount > 0;
    })) << "the peer's conversation never appeared with an unread badge";
    const auto* row = conversationWith(home, peerId);
    EXPECT_EQ(row->conversation.chatType, QStringLiteral("P"));
    EXPECT_EQ(row->conversation.lastMessage.value_or(QString()), QStringLiteral("hello"));
    ASSERT_TRUE(spinUntil([&] { return home->destinations()->hasBadge(0); }));
    EXPECT_TRUE(home->hasUnreadMessages());

    // Opened, the chat is read; what arrives while it is on screen is read too, and stays read after.
    installChatPages(ShellServices::current());
    auto* chat = new PrivateChatPage(peerId, QStringLiteral("Sam"));
    navigator->push(chat);
    ASSERT_TRUE(spinUntil([&] {
        const auto* open = conversationWith(home, peerId);
        return open != nullptr && open->conversation.unreadCount == 0;
    })) << "opening the chat left its unread count";
    ASSERT_TRUE(peer.sendText(me, QStringLiteral("still there?")));
    ASSERT_TRUE(spinUntil([&] { return chat->timeline().count() >= 2; }))
        << "the second message never showed";
    const auto readWhileOpen = [&] {
        const auto* open = conversationWith(home, peerId);
        return open != nullptr && open->conversation.lastMessage.value_or(QString()) == "still there?" &&
               open->conversation.unreadCount == 0;
    };
    EXPECT_TRUE(spinUntil(readWhileOpen)) << "a message seen on screen was counted as unread";
    // Closing the chat leaves it read.
    navigator->pop();
    testing_support::drainEvents();
    EXPECT_TRUE(spinUntil(readWhileOpen));
}

}  // namespace
