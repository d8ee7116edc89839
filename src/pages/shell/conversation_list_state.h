#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "models/conversation.h"

// What the conversation list shows, without any widget: the rows as last loaded, the muted and pinned
// flags, and the order they are shown in. Sorting happens on every read, so a pin moves a row at once.
class ConversationListState {
public:
    // The rows in the order the core library returned them and the two flag maps of the same load.
    // `muted` holds the raw stored values ("muted_conv:" + id); only exactly true counts as muted.
    void replace(QList<Conversation> conversations, QJsonObject muted, QHash<QString, bool> pinned);

    const QList<Conversation>& conversations() const { return _conversations; }
    // Replaces the muted flags alone (the rest of a load that read them later).
    void replaceMuted(QJsonObject muted) { _mutedFlags = std::move(muted); }

    bool isMuted(const QString& chatId) const;
    bool isPinned(const QString& chatId) const;
    void setPinned(const QString& chatId, bool pinned);
    void setMuted(const QString& chatId, bool muted);
    // Drops every row of the chat (the stored messages stay).
    void remove(const QString& chatId);

    // Rows not marked deleted, pinned first, then by update time, newest first.
    QList<Conversation> visibleSorted() const;

    // The display name, or the chat id when the name is empty.
    static QString shownName(const Conversation& conversation);

private:
    QList<Conversation> _conversations;
    QJsonObject _mutedFlags;
    QHash<QString, bool> _pinnedFlags;
};
