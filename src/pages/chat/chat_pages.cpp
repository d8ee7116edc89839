#include "pages/chat/chat_pages.h"

#include <QPointer>
#include <utility>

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
    // Named and moved in: g++ 12 destroys the captures of a lambda temporary inside a co_await
    // expression twice.
    ShellServices::PageFactory make = [userId, name] {
        return ShellServices::current().userDetailPage(userId, name);
    };
    co_await ShellServices::current().pushPage(context, std::move(make));
}

QCoro::Task<> openForward(QPointer<QWidget> context, QList<Message> messages) {
    if (!context || messages.isEmpty()) {
        co_return;
    }
    // Named for the same reason: a second destruction of the captured list left the page holding
    // freed messages once the navigator dropped the factory.
    ShellServices::PageFactory make = [messages] { return new ForwardMessage(messages); };
    co_await ShellServices::current().pushPage(context, std::move(make));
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
