#include "pages/shell/conversation_store.h"

#include <QJsonArray>
#include <QStringList>

#include "libso/handler.h"
#include "libso/json_readers.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"

namespace {

QList<Conversation> readConversations(const QJsonValue& v) {
    QList<Conversation> out;
    const QJsonArray items = JsonRead::array(v);
    out.reserve(items.size());
    for (const QJsonValue& item : items) {
        out.append(Conversation::fromJson(JsonRead::object(item)));
    }
    return out;
}

}  // namespace

ConversationStore::Loaded ConversationStore::loadWithoutMuted() {
    const auto reply = handler().callTyped<QList<Conversation>>(QStringLiteral("storage.getConversations"),
                                                                QString(), readConversations);
    Loaded out;
    out.status.code = reply.code;
    out.status.message = reply.message;
    out.conversations = reply.data.value_or(QList<Conversation>());
    if (out.conversations.isEmpty()) {
        return out;
    }
    QStringList chatIds;
    chatIds.reserve(out.conversations.size());
    for (const Conversation& c : out.conversations) {
        chatIds.append(c.chatId);
    }
    out.pinned = getPinnedFlags(chatIds);
    return out;
}

QJsonObject ConversationStore::mutedFlags(const QStringList& chatIds) {
    QStringList keys;
    keys.reserve(chatIds.size());
    for (const QString& id : chatIds) {
        keys.append(KvKey::mutedConvKey(id));
    }
    return KVStore::getBatch(keys);
}

ConversationStore::Loaded ConversationStore::load() {
    Loaded out = loadWithoutMuted();
    if (!out.conversations.isEmpty()) {
        QStringList chatIds;
        chatIds.reserve(out.conversations.size());
        for (const Conversation& c : out.conversations) {
            chatIds.append(c.chatId);
        }
        out.muted = mutedFlags(chatIds);
    }
    return out;
}

QCoro::Task<RespStatus> ConversationStore::setPinned(QString chatId, bool pinned) {
    return setConversationPinned(std::move(chatId), pinned);
}

QCoro::Task<RespStatus> ConversationStore::setMuted(QString chatId, bool muted) {
    return setConversationMuted(std::move(chatId), muted);
}

RespStatus ConversationStore::remove(const QString& chatId) {
    return respStatusFromMap(handler().callFunc(QStringLiteral("storage.removeConversation"), chatId));
}

bool ConversationStore::isNewsHidden(const QString& newsKey) {
    return KVStore::get<bool>(KvKey::topNewsKey(newsKey), JsonRead::boolean).value_or(false);
}

QCoro::Task<RespStatus> ConversationStore::hideNews(QString newsKey, std::chrono::seconds forHowLong) {
    return KVStore::set(KvKey::topNewsKey(newsKey), true, forHowLong);
}
