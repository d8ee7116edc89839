#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <functional>

#include <memory>

#include "fake_handler.h"
#include "models/conversation.h"
#include "models/message.h"
#include "models/user_simple_info.h"

// A stand-in for the core library behind the bridge for the shell's screens: conversations, both
// key-value stores, message search and the two unread flags. Writes take effect at once and their
// replies arrive in a later turn of the event loop, as from the socket.
class ShellFakeCore : public FakeHandler {
public:
    // Rows marked deleted are stored but never listed, as by the core.
    QList<Conversation> conversations;
    // Runs once an asynchronous "storage.getConversations" has been read, before its reply arrives.
    std::function<void()> afterAsyncConversationsRead;
    // A non-empty text makes the asynchronous "storage.getConversations" refuse with it.
    QString asyncConversationsRefusal;
    // False: "kv.getByPrefix" is unknown, as in a core that cannot list keys.
    bool listsKeysByPrefix = true;
    QHash<QString, QJsonValue> kv;
    QHash<QString, QJsonValue> publicKv;
    QList<Message> searchHits;
    // Answers of "storage.http.getUserSimpleInfo", by user id.
    QHash<QString, UserSimpleInfo> users;
    bool hasUnreadMessages = false;
    bool hasUnreadFriendRequests = false;
    int connectionStatus = 0;
    // A non-empty text makes "storage.removeConversation" refuse with it.
    QString removeRefusal;
    QHash<QString, int> asyncReplies;  // request ids answered
    // Keys whose writes the store refuses (nothing is stored, the reply carries `refusal`).
    QStringList refusedKeys;
    QString refusal = QStringLiteral("disk full");

    ShellFakeCore();
    QString callFuncAsync(const QString& method, const QString& arguments) override;

    int syncCount(const QString& method) const;
    // Installs a fresh fake as the process's handler and returns it.
    static std::shared_ptr<ShellFakeCore> install();

private:
    QJsonObject answer(const QString& method, const QString& arguments);
};

Conversation makeConversation(const QString& id, const QString& name, qint64 updateTime, int unread = 0,
                              const QString& type = QStringLiteral("P"));
