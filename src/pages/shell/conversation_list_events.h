#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "pages/shell/conversation_list_state.h"
#include "pages/shell/conversation_store.h"

// What the conversation list does with what it reads, without any widget and without reading
// itself: the loads of every row, the rest that follows the first frame, and the pushed change of
// one conversation, each turned into the rows of a ConversationListState and into what the list has
// to show of it (nothing, one row moved, or everything again). The page reads the store and hands
// the answers in here.
class ConversationListEvents {
public:
    const ConversationListState& state() const { return _state; }
    // The user's own changes (pin, mute, remove) go to the rows directly.
    ConversationListState& state() { return _state; }

    // What a change does to the rows shown.
    struct Effect {
        enum class Kind {
            None,     // the rows stay as they were
            Move,     // one row moved, was added or went (`move`)
            Refresh,  // the rows are shown again as a whole
        };
        Kind kind = Kind::None;
        ConversationListState::RowMove move;
        bool operator==(const Effect&) const = default;

        static Effect of(const std::optional<ConversationListState::RowMove>& move);
    };

    // A full reload begins: a load of the rest still under way no longer counts.
    void beginReload() { ++_generation; }
    // Every row with both flags (a full reload or the first screen): the rows are replaced when the
    // store answered, and stay as they were when it refused.
    void loaded(ConversationStore::Loaded loaded);
    // Every row without the muted flags: the chats of the first `rows` rows shown, whose muted flags
    // the first frame needs (firstMutedLoaded). Nothing when the store refused.
    QStringList loadedWithoutMuted(ConversationStore::Loaded loaded, int rows);
    // The muted flags of the first `count` rows shown; whether the other rows still need theirs.
    bool firstMutedLoaded(QJsonObject muted, qsizetype count);

    // The rest of the rows is read after the first frame; changes that arrive meanwhile are noted,
    // as the rest may have been read before them. The load's generation, for restLoaded.
    quint64 beginRest();
    // The rest has been read (std::nullopt: the read failed). The chats that changed while it was
    // read, to be read again one by one (applyChange) before the rows are shown again; std::nullopt
    // when the rows stay as they were: the read failed or was refused, or a full reload came in
    // between and read everything already.
    std::optional<QSet<QString>> restLoaded(quint64 generation,
                                            std::optional<ConversationStore::Loaded> loaded);
    // Whether a reload has come in since the load of this generation began.
    bool isCurrent(quint64 generation) const { return generation == _generation; }
    quint64 generation() const { return _generation; }

    // A pushed change of one conversation ("conversationUpdate" with its chat id): whether the chat
    // alone is to be read again (true), or everything (false: for an empty id, and while the rest
    // after the first screen is missing because its read failed or was refused).
    bool changed(const QString& chatId);
    // The chat read again after its change: its row replaced, added or moved to its place, or
    // dropped when it is gone or marked deleted. A reply the store refused leaves the row as it was.
    Effect applyChange(const QString& chatId, const ConversationStore::One& one);

private:
    ConversationListState _state;
    quint64 _generation = 0;
    // Chats changed while the rest was being read: read again once it lands, as it may be older.
    bool _restLoading = false;
    QSet<QString> _changedWhileLoading;
    // The rest's read failed or was refused: the next change reads everything.
    bool _restMissing = false;
};
