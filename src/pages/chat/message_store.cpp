/*
 * Passes page reads to the storage bridge, unpacking the cursor's timestamp, client message id and
 * sender id. Neither call catches exceptions; MessageStore::read wraps one so a throw becomes a
 * failed reply.
 */
#include "pages/chat/message_store.h"

#include "libso/core_api_storage.h"

namespace MessageStore {

RespData<QList<Message>> older(const QString& chatId, const MessageCursor& cursor) {
    return CoreApi::Storage::getMessagesOlder(chatId, cursor.timestamp, cursor.clientMessageId,
                                              cursor.senderId);
}

RespData<QList<Message>> newer(const QString& chatId, const MessageCursor& cursor) {
    return CoreApi::Storage::getMessagesNewer(chatId, cursor.timestamp, cursor.clientMessageId,
                                              cursor.senderId);
}

}  // namespace MessageStore
