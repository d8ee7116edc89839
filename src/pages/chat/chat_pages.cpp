#include "pages/chat/chat_pages.h"

#include "pages/chat/group_chat_page.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/shell_services.h"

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
}
