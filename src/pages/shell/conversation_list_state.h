#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

#include "models/conversation.h"

// What the conversation list shows, without any widget: the rows, the muted and pinned flags, and the
// order they are shown in. The rows are kept in that order (pinned first, then by update time, newest
// first), so a change of one conversation moves one row instead of sorting them all again, and says
// where the row was and where it is now for the list to move just that row.
class ConversationListState {
public:
    // The rows as the core library returned them (sorted here, equal rows keeping their order) and the
    // two flag maps of the same load. `muted` holds the raw stored values ("muted_conv:" + id); only
    // exactly true counts as muted. Rows marked deleted are not kept.
    void replace(QList<Conversation> conversations, QJsonObject muted, QHash<QString, bool> pinned);

    // The rows shown, in the order shown.
    const QList<Conversation>& conversations() const { return _conversations; }
    // Replaces the muted flags alone (the rest of a load that read them later).
    void replaceMuted(QJsonObject muted) { _mutedFlags = std::move(muted); }

    // Where one chat's row was and is in the shown order; -1: not shown (before or after).
    struct RowMove {
        qsizetype from = -1;
        qsizetype to = -1;
        bool operator==(const RowMove&) const = default;
    };

    // One conversation read again with its two flags (its raw muted value, its pinned flag): its row
    // is replaced or added in its place, or dropped when it is marked deleted. Nothing (std::nullopt)
    // when the chat had more than one row, which only a full reload sorts out.
    std::optional<RowMove> update(const Conversation& conversation, const QJsonValue& muted, bool pinned);

    bool isMuted(const QString& chatId) const;
    bool isPinned(const QString& chatId) const;
    // Returns how the chat's row moved (nothing when the chat has no single row).
    std::optional<RowMove> setPinned(const QString& chatId, bool pinned);
    // The chat's row stays where it is: the move is from and to its place.
    std::optional<RowMove> setMuted(const QString& chatId, bool muted);
    // Drops every row of the chat (the stored messages stay).
    std::optional<RowMove> remove(const QString& chatId);

    // Rows not marked deleted, pinned first, then by update time, newest first.
    const QList<Conversation>& visibleSorted() const { return _conversations; }

    // The display name, or the chat id when the name is empty.
    static QString shownName(const Conversation& conversation);

private:
    // The index of the chat's only row, -1 without one, -2 with more than one.
    qsizetype indexOf(const QString& chatId) const;
    // Takes the row at `from` out and puts `row` in its sorted place; the move.
    RowMove place(qsizetype from, std::optional<Conversation> row);
    // Hashes the chat ids again after the rows were replaced as a whole.
    void rehash();

    QList<Conversation> _conversations;
    // The hash of each row's chat id, in the rows' order: finding a chat among thousands of rows
    // compares numbers, and a chat id only where its number matches.
    std::vector<size_t> _idHashes;
    QJsonObject _mutedFlags;
    QHash<QString, bool> _pinnedFlags;
};
