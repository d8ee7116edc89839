/*
 * Keeps the conversation rows in display order, with their muted and pinned flags and a list of
 * chat-id hashes that matches them index for index. replace() sorts a full load once. update(),
 * setPinned(), setMuted() and remove() each change one chat and report its old and new index as a
 * RowMove. They answer nullopt when the id occurs more than once, so the caller shows everything
 * again.
 */
#include "pages/shell/conversation_list_state.h"

#include <algorithm>

#include "libso/kv_keys.h"

namespace {

// Whether `a` is shown above `b`: pinned rows first, then the later update.
bool shownBefore(const Conversation& a, bool aPinned, const Conversation& b, bool bPinned) {
    if (aPinned != bPinned) {
        return aPinned;
    }
    // Among rows with the same pin state, the later updateTime leads. Equal times put neither row
    // first, so the stable sort keeps their incoming order.
    return a.updateTime > b.updateTime;
}

}  // namespace

void ConversationListState::replace(QList<Conversation> conversations, QJsonObject muted,
                                    QHash<QString, bool> pinned) {
    _mutedFlags = std::move(muted);
    _pinnedFlags = std::move(pinned);
    conversations.removeIf([](const Conversation& c) { return c.isDeleted != 0; });
    // Pinned state is looked up once per row rather than once per comparison.
    QHash<QString, bool> pinnedRows;
    for (const Conversation& c : conversations) {
        pinnedRows.insert(c.chatId, isPinned(c.chatId));
    }
    std::stable_sort(conversations.begin(), conversations.end(),
                     [&](const Conversation& a, const Conversation& b) {
                         return shownBefore(a, pinnedRows.value(a.chatId), b, pinnedRows.value(b.chatId));
                     });
    _conversations = std::move(conversations);
    // The hashes must be rebuilt after every full change so indexOf can match on them.
    rehash();
}

void ConversationListState::rehash() {
    _idHashes.clear();
    _idHashes.reserve(size_t(_conversations.size()));
    for (const Conversation& c : _conversations) {
        _idHashes.push_back(qHash(c.chatId));
    }
}

bool ConversationListState::isMuted(const QString& chatId) const {
    const QJsonValue v = _mutedFlags.value(KvKey::mutedConvKey(chatId));
    // Only a JSON true counts; a missing flag or a flag of another type reads as not muted.
    return v.isBool() && v.toBool();
}

bool ConversationListState::isPinned(const QString& chatId) const {
    return _pinnedFlags.value(KvKey::pinnedConvKey(chatId), false);
}

qsizetype ConversationListState::indexOf(const QString& chatId) const {
    const size_t hash = qHash(chatId);
    qsizetype found = -1;
    // Hashes are compared first to skip most string comparisons. The scan continues after a match
    // to catch a duplicate id, answered as -2; -1 means not found.
    for (qsizetype i = 0; i < qsizetype(_idHashes.size()); ++i) {
        if (_idHashes[size_t(i)] == hash && _conversations[i].chatId == chatId) {
            if (found >= 0) {
                return -2;
            }
            found = i;
        }
    }
    return found;
}

ConversationListState::RowMove ConversationListState::place(qsizetype from, std::optional<Conversation> row) {
    if (from >= 0) {
        _conversations.removeAt(from);
        _idHashes.erase(_idHashes.begin() + from);
    }
    if (!row) {
        return {from, -1};
    }
    // Below the rows shown before it and above those equal to it: the latest change leads. A binary
    // search, as the other rows are in order.
    const bool pinned = isPinned(row->chatId);
    // Example: the rows are pinned A, then unpinned B and C with update times 50 and 30. An
    // unpinned D at 50 comes after A, and B does not come before it, so D lands at index 1, above
    // B.
    const auto at = std::partition_point(
        _conversations.cbegin(), _conversations.cend(),
        [&](const Conversation& c) { return shownBefore(c, isPinned(c.chatId), *row, pinned); });
    const qsizetype to = at - _conversations.cbegin();
    _idHashes.insert(_idHashes.begin() + to, qHash(row->chatId));
    _conversations.insert(to, std::move(*row));
    return {from, to};
}

std::optional<ConversationListState::RowMove> ConversationListState::update(const Conversation& conversation,
                                                                            const QJsonValue& muted,
                                                                            bool pinned) {
    const qsizetype from = indexOf(conversation.chatId);
    // With duplicates there is no single row to move, so the caller has to show everything again.
    if (from == -2) {
        return std::nullopt;
    }
    const QString mutedKey = KvKey::mutedConvKey(conversation.chatId);
    // An undefined value clears the muted flag instead of being stored.
    if (muted.isUndefined()) {
        _mutedFlags.remove(mutedKey);
    } else {
        _mutedFlags.insert(mutedKey, muted);
    }
    if (pinned) {
        _pinnedFlags.insert(KvKey::pinnedConvKey(conversation.chatId), true);
    } else {
        _pinnedFlags.remove(KvKey::pinnedConvKey(conversation.chatId));
    }
    if (conversation.isDeleted != 0) {
        return place(from, std::nullopt);
    }
    return place(from, conversation);
}

std::optional<ConversationListState::RowMove> ConversationListState::setPinned(const QString& chatId,
                                                                               bool pinned) {
    if (pinned) {
        _pinnedFlags.insert(KvKey::pinnedConvKey(chatId), true);
    } else {
        _pinnedFlags.remove(KvKey::pinnedConvKey(chatId));
    }
    const qsizetype from = indexOf(chatId);
    if (from < 0) {
        // A chat with no row needs no move and gets a default RowMove; duplicates give nullopt.
        return from == -1 ? std::optional<RowMove>(RowMove{}) : std::nullopt;
    }
    // The row is copied into the optional before place() removes it, then put back where its new
    // pin state places it.
    return place(from, _conversations[from]);
}

std::optional<ConversationListState::RowMove> ConversationListState::setMuted(const QString& chatId,
                                                                              bool muted) {
    if (muted) {
        _mutedFlags.insert(KvKey::mutedConvKey(chatId), true);
    } else {
        _mutedFlags.remove(KvKey::mutedConvKey(chatId));
    }
    const qsizetype at = indexOf(chatId);
    if (at == -2) {
        return std::nullopt;
    }
    // Muting changes no order, so the row keeps its place; a chat with no row answers -1 to -1.
    return RowMove{at, at};
}

std::optional<ConversationListState::RowMove> ConversationListState::remove(const QString& chatId) {
    const qsizetype from = indexOf(chatId);
    if (from == -2) {
        // Every copy of a duplicated id is dropped and the hashes are rebuilt; nullopt asks for a
        // full redraw.
        _conversations.removeIf([&](const Conversation& c) { return c.chatId == chatId; });
        rehash();
        return std::nullopt;
    }
    return place(from, std::nullopt);
}

QString ConversationListState::shownName(const Conversation& conversation) {
    return conversation.displayName.isEmpty() ? conversation.chatId : conversation.displayName;
}
