#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"
#include "models/conversation.h"

// The conversation list's reads and writes of the core library and the account store, in one place.
class ConversationStore {
public:
    struct Loaded {
        RespStatus status;
        QList<Conversation> conversations;
        QJsonObject muted;            // raw stored values by "muted_conv:" key
        QHash<QString, bool> pinned;  // by "pinned_conv:" key
    };

    // "storage.getConversations" and, for a non-empty list, one batch read per flag kind. Throws
    // BridgeError on a reply that cannot be read.
    static Loaded load();
    // The same without the muted flags, which only the rows on screen need at once (mutedFlags).
    static Loaded loadWithoutMuted();
    // What the first frame shows: the `rows` most recently updated conversations and the pinned ones,
    // with their flags; `complete` says whether that is every conversation. Nothing when the account
    // store cannot list the pinned chats, so the caller reads everything instead.
    struct FirstScreen {
        Loaded loaded;
        bool complete = false;
    };
    static std::optional<FirstScreen> loadFirstScreen(int rows);
    // One conversation read again after a change of it: its row (none when it is gone or marked
    // deleted) and its two flags, in one read of the core library and one of the account store.
    struct One {
        RespStatus status;
        std::optional<Conversation> conversation;
        QJsonValue muted;  // the raw stored value, undefined when none is stored
        bool pinned = false;
    };
    static One loadOne(const QString& chatId);
    // load() with the conversation rows read without blocking; the flags are two quick batch reads.
    static QCoro::Task<Loaded> loadAsync();
    // One batch read of the muted flags of these chats (raw stored values by "muted_conv:" key).
    static QJsonObject mutedFlags(const QStringList& chatIds);
    static QCoro::Task<RespStatus> setPinned(QString chatId, bool pinned);
    static QCoro::Task<RespStatus> setMuted(QString chatId, bool muted);
    // "storage.removeConversation": the row goes, the stored messages stay.
    static RespStatus remove(const QString& chatId);
    // Whether a closed announcement is still hidden.
    static bool isNewsHidden(const QString& newsKey);
    static QCoro::Task<RespStatus> hideNews(QString newsKey, std::chrono::seconds forHowLong);
};
