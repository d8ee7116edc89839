/*
 * Reads and writes conversation data through the core library's handler and the key-value store.
 * Every read calls "storage.getConversations", with no body for all rows, a "limit" for the first
 * screen, or "chat_ids" for given chats, and parses the reply with readConversations. Pinned and
 * muted flags are read from the key-value store under per-chat keys and returned with the rows.
 * Each result carries the call's status code and message. Pin, mute and news-hiding writes return
 * tasks for the caller to await.
 */
#include "pages/shell/conversation_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "libso/handler.h"
#include "libso/handler_async.h"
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
        // Each array item becomes one Conversation, in the reply's order.
        out.append(Conversation::fromJson(JsonRead::object(item)));
    }
    return out;
}

QStringList chatIdsOf(const QList<Conversation>& conversations) {
    QStringList ids;
    ids.reserve(conversations.size());
    for (const Conversation& c : conversations) {
        ids.append(c.chatId);
    }
    return ids;
}

QString bodyOf(const QJsonObject& body) {
    // Request bodies are sent as compact JSON text.
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

}  // namespace

// Muted flags are left empty here, for callers that read them later.
ConversationStore::Loaded ConversationStore::loadWithoutMuted() {
    const auto reply = handler().callTyped<QList<Conversation>>(QStringLiteral("storage.getConversations"),
                                                                QString(), readConversations);
    Loaded out;
    out.status.code = reply.code;
    out.status.message = reply.message;
    // A failed reply gives no rows, and no flags are read for an empty list.
    out.conversations = reply.data.value_or(QList<Conversation>());
    if (out.conversations.isEmpty()) {
        return out;
    }
    out.pinned = getPinnedFlags(chatIdsOf(out.conversations));
    return out;
}

std::optional<ConversationStore::FirstScreen> ConversationStore::loadFirstScreen(int rows) {
    // The pinned flags are read first; when that read fails, no first screen is returned at all.
    const std::optional<QJsonObject> pinnedStored = KVStore::getByPrefix(KvKey::pinnedConvPrefix);
    if (!pinnedStored) {
        return std::nullopt;
    }
    FirstScreen out;
    QStringList pinnedIds;
    for (auto it = pinnedStored->begin(); it != pinnedStored->end(); ++it) {
        // Only an exact true marks a chat as pinned.
        if (it.value() == QJsonValue(true)) {
            out.loaded.pinned.insert(it.key(), true);
            // The chat id is the stored key without the pinned prefix.
            pinnedIds.append(it.key().mid(KvKey::pinnedConvPrefix.size()));
        }
    }
    const auto newest = handler().callTyped<QList<Conversation>>(QStringLiteral("storage.getConversations"),
                                                                 bodyOf({{QStringLiteral("limit"), rows}}),
                                                                 readConversations);
    out.loaded.status.code = newest.code;
    out.loaded.status.message = newest.message;
    // On failure the status is returned with no rows and complete left false.
    if (!newest.ok()) {
        return out;
    }
    out.loaded.conversations = newest.data.value_or(QList<Conversation>());
    // Fewer rows than asked for means all of them came back: 15 of 20 is complete. Exactly 20 is
    // not, even when no more exist.
    out.complete = out.loaded.conversations.size() < rows;
    // Pinned chats are shown first but may be older than the newest page, so they are fetched by
    // id.
    if (!out.complete && !pinnedIds.isEmpty()) {
        const auto pinned = handler().callTyped<QList<Conversation>>(
            QStringLiteral("storage.getConversations"),
            bodyOf({{QStringLiteral("chat_ids"), QJsonArray::fromStringList(pinnedIds)}}), readConversations);
        // If the pinned fetch fails, its status replaces the first one and the newest rows return
        // without muted flags.
        if (!pinned.ok()) {
            out.loaded.status.code = pinned.code;
            out.loaded.status.message = pinned.message;
            return out;
        }
        const QStringList shown = chatIdsOf(out.loaded.conversations);
        for (const Conversation& c : pinned.data.value_or(QList<Conversation>())) {
            // Pinned chats already in the newest page are not added twice.
            if (!shown.contains(c.chatId)) {
                out.loaded.conversations.append(c);
            }
        }
    }
    // Muted flags are read for every row kept, including the pinned rows added after the newest
    // page.
    out.loaded.muted = mutedFlags(chatIdsOf(out.loaded.conversations));
    return out;
}

ConversationStore::One ConversationStore::loadOne(const QString& chatId) {
    const auto reply = handler().callTyped<QList<Conversation>>(
        QStringLiteral("storage.getConversations"),
        bodyOf({{QStringLiteral("chat_ids"), QJsonArray{chatId}}}), readConversations);
    One out;
    out.status.code = reply.code;
    out.status.message = reply.message;
    if (!reply.ok()) {
        return out;
    }
    // Only rows with exactly this chat id count; if several come back, the last one is kept.
    for (const Conversation& c : reply.data.value_or(QList<Conversation>())) {
        if (c.chatId == chatId) {
            out.conversation = c;
        }
    }
    // With no matching row the flags are not read.
    if (!out.conversation) {
        return out;
    }
    const QString mutedKey = KvKey::mutedConvKey(chatId);
    const QString pinnedKey = KvKey::pinnedConvKey(chatId);
    // Both flags come from one batch read.
    const QJsonObject flags = KVStore::getBatch({mutedKey, pinnedKey});
    // The raw muted value is kept as stored; ConversationListState treats only exact true as
    // muted.
    out.muted = flags.value(mutedKey);
    out.pinned = flags.value(pinnedKey) == QJsonValue(true);
    return out;
}

QCoro::Task<ConversationStore::Loaded> ConversationStore::loadAsync() {
    // Only the conversation fetch is awaited; the flag reads after it run in the same way as in
    // load.
    const auto reply = co_await HandlerAsync::callTyped<QList<Conversation>>(
        QStringLiteral("storage.getConversations"), QString(), readConversations);
    Loaded out;
    out.status.code = reply.code;
    out.status.message = reply.message;
    out.conversations = reply.data.value_or(QList<Conversation>());
    if (!out.conversations.isEmpty()) {
        const QStringList chatIds = chatIdsOf(out.conversations);
        out.pinned = getPinnedFlags(chatIds);
        out.muted = mutedFlags(chatIds);
    }
    co_return out;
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
    // The same rows and pinned flags as loadWithoutMuted, with the muted flags read only when
    // there are rows.
    Loaded out = loadWithoutMuted();
    if (!out.conversations.isEmpty()) {
        out.muted = mutedFlags(chatIdsOf(out.conversations));
    }
    return out;
}

QCoro::Task<RespStatus> ConversationStore::setPinned(QString chatId, bool pinned) {
    // Forwards to the shared pin writer; the chat id is moved into that task.
    return setConversationPinned(std::move(chatId), pinned);
}

QCoro::Task<RespStatus> ConversationStore::setMuted(QString chatId, bool muted) {
    return setConversationMuted(std::move(chatId), muted);
}

RespStatus ConversationStore::remove(const QString& chatId) {
    // Removal is a synchronous handler call, and its reply map is turned into a status.
    return respStatusFromMap(handler().callFunc(QStringLiteral("storage.removeConversation"), chatId));
}

bool ConversationStore::isNewsHidden(const QString& newsKey) {
    // A missing value, or one that does not read as a boolean, counts as not hidden.
    return KVStore::get<bool>(KvKey::topNewsKey(newsKey), JsonRead::boolean).value_or(false);
}

QCoro::Task<RespStatus> ConversationStore::hideNews(QString newsKey, std::chrono::seconds forHowLong) {
    // Stores true under the news key and passes forHowLong to the store with it.
    return KVStore::set(KvKey::topNewsKey(newsKey), true, forHowLong);
}
