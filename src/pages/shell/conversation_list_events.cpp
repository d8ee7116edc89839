/*
 * Turns the store's load and change replies into updates of one ConversationListState. A
 * generation number makes a rest load that a full reload overtook count for nothing. Chats that
 * change while the rest loads are noted so they can be read again afterwards.
 */
#include "pages/shell/conversation_list_events.h"

#include <algorithm>
#include <utility>

ConversationListEvents::Effect ConversationListEvents::Effect::of(
    const std::optional<ConversationListState::RowMove>& move) {
    // The state answers nullopt when it cannot name a single row; the list is then shown again
    // whole.
    return move ? Effect{Kind::Move, *move} : Effect{Kind::Refresh, {}};
}

void ConversationListEvents::loaded(ConversationStore::Loaded loaded) {
    if (loaded.status.ok()) {
        _state.replace(std::move(loaded.conversations), std::move(loaded.muted), std::move(loaded.pinned));
        // A full answer covers the rest as well, so a pushed change may again be read on its own.
        _restMissing = false;
    }
}

QStringList ConversationListEvents::loadedWithoutMuted(ConversationStore::Loaded loaded, int rows) {
    if (!loaded.status.ok()) {
        return {};
    }
    _state.replace(std::move(loaded.conversations), {}, std::move(loaded.pinned));
    _restMissing = false;
    const QList<Conversation>& visible = _state.visibleSorted();
    QStringList firstIds;
    // At most `rows` ids are returned: with 500 visible rows and 20 asked for, the first 20.
    for (qsizetype i = 0; i < std::min<qsizetype>(visible.size(), rows); ++i) {
        firstIds.append(visible[i].chatId);
    }
    return firstIds;
}

bool ConversationListEvents::firstMutedLoaded(QJsonObject muted, qsizetype count) {
    if (count > 0) {
        _state.replaceMuted(std::move(muted));
    }
    // Example: flags for 20 of 500 rows answers true, so the other rows still need theirs.
    return count < _state.conversations().size();
}

quint64 ConversationListEvents::beginRest() {
    _restLoading = true;
    _changedWhileLoading.clear();
    return _generation;
}

std::optional<QSet<QString>> ConversationListEvents::restLoaded(
    quint64 generation, std::optional<ConversationStore::Loaded> loaded) {
    _restLoading = false;
    // The set is taken before the checks, so the next rest load starts empty whatever the outcome
    // of this one.
    QSet<QString> changed = std::exchange(_changedWhileLoading, {});
    // A reload in between read everything already.
    if (generation != _generation) {
        return std::nullopt;
    }
    // Refused or failed: the rows past the first screen are missing until everything is read again.
    if (!loaded || !loaded->status.ok()) {
        _restMissing = true;
        return std::nullopt;
    }
    _state.replace(std::move(loaded->conversations), std::move(loaded->muted), std::move(loaded->pinned));
    return changed;
}

bool ConversationListEvents::changed(const QString& chatId) {
    if (chatId.isEmpty() || _restMissing) {
        return false;
    }
    if (_restLoading) {
        _changedWhileLoading.insert(chatId);
    }
    return true;
}

ConversationListEvents::Effect ConversationListEvents::applyChange(const QString& chatId,
                                                                   const ConversationStore::One& one) {
    if (!one.status.ok()) {
        return {};
    }
    return Effect::of(one.conversation ? _state.update(*one.conversation, one.muted, one.pinned)
                                       : _state.remove(chatId));
}
