#include "pages/shell/conversation_list_state.h"

#include <algorithm>

#include "libso/kv_keys.h"

void ConversationListState::replace(QList<Conversation> conversations, QJsonObject muted,
                                    QHash<QString, bool> pinned) {
    _conversations = std::move(conversations);
    _mutedFlags = std::move(muted);
    _pinnedFlags = std::move(pinned);
}

bool ConversationListState::isMuted(const QString& chatId) const {
    const QJsonValue v = _mutedFlags.value(KvKey::mutedConvKey(chatId));
    return v.isBool() && v.toBool();
}

bool ConversationListState::isPinned(const QString& chatId) const {
    return _pinnedFlags.value(KvKey::pinnedConvKey(chatId), false);
}

void ConversationListState::setPinned(const QString& chatId, bool pinned) {
    if (pinned) {
        _pinnedFlags.insert(KvKey::pinnedConvKey(chatId), true);
    } else {
        _pinnedFlags.remove(KvKey::pinnedConvKey(chatId));
    }
}

void ConversationListState::setMuted(const QString& chatId, bool muted) {
    if (muted) {
        _mutedFlags.insert(KvKey::mutedConvKey(chatId), true);
    } else {
        _mutedFlags.remove(KvKey::mutedConvKey(chatId));
    }
}

void ConversationListState::remove(const QString& chatId) {
    _conversations.removeIf([&](const Conversation& c) { return c.chatId == chatId; });
}

QList<Conversation> ConversationListState::visibleSorted() const {
    QList<Conversation> rows;
    rows.reserve(_conversations.size());
    for (const Conversation& c : _conversations) {
        if (c.isDeleted == 0) {
            rows.append(c);
        }
    }
    // Pinned state is looked up once per row rather than once per comparison.
    QHash<QString, bool> pinned;
    for (const Conversation& c : rows) {
        pinned.insert(c.chatId, isPinned(c.chatId));
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const Conversation& a, const Conversation& b) {
        const bool pa = pinned.value(a.chatId);
        const bool pb = pinned.value(b.chatId);
        if (pa != pb) {
            return pa;
        }
        return a.updateTime > b.updateTime;
    });
    return rows;
}

QString ConversationListState::shownName(const Conversation& conversation) {
    return conversation.displayName.isEmpty() ? conversation.chatId : conversation.displayName;
}
