#pragma once

#include <QList>
#include <QString>

#include <exception>

#include "libso/resp_data.h"
#include "models/message.h"
#include "pages/chat/chat_timeline.h"
#include "services/service_texts.h"

// The chat screens' synchronous reads of the message store, in one place: the page cursors and the
// guard that turns a bridge failure into a failed reply, so a broken reply never leaves a handler.
namespace MessageStore {

template <typename F>
auto read(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        decltype(call()) failed;
        failed.code = -1;
        failed.message = ServiceTexts::errorText(e);
        return failed;
    }
}

// The 30 messages before / after the cursor, newest first.
RespData<QList<Message>> older(const QString& chatId, const MessageCursor& cursor);
RespData<QList<Message>> newer(const QString& chatId, const MessageCursor& cursor);

}  // namespace MessageStore
