#include "pages/chat/chat_pages.h"

#include <QPointer>

#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"

namespace {

// A name or a contact card tapped in a bubble opens the user's details the way the chat's own title does.
QCoro::Task<> openUserDetail(QPointer<QWidget> context, QString userId, QString name) {
    if (!context) {
        co_return;
    }
    co_await ShellServices::current().pushPage(
        context, [userId, name] { return ShellServices::current().userDetailPage(userId, name); });
}

QCoro::Task<> openForward(QPointer<QWidget> context, QList<Message> messages) {
    if (!context || messages.isEmpty()) {
        co_return;
    }
    co_await ShellServices::current().pushPage(context, [messages] { return new ForwardMessage(messages); });
}

}  // namespace

void installChatPages(ShellServices& services) {
    services.chatPage = [](const QString& chatType, const QString& chatId, const QString& title,
                           const QString& jumpSenderId, const QString& jumpClientMessageId) -> QWidget* {
        if (chatId.isEmpty()) {
            return nullptr;
        }
        if (chatType == QLatin1String("G")) {
            return new GroupChatPage(chatId, title, jumpSenderId, jumpClientMessageId);
        }
        if (chatType == QLatin1String("P")) {
            return new PrivateChatPage(chatId, title, jumpSenderId, jumpClientMessageId);
        }
        return nullptr;
    };
    BubbleServices::current().openUserDetail = [](QWidget* context, const QString& userId,
                                                  const QString& name) {
        runDetached(openUserDetail(context, userId, name), "user details");
    };
    BubbleServices::current().openForward = [](QWidget* context, const QList<Message>& messages) {
        runDetached(openForward(context, messages), "forward");
    };
}
