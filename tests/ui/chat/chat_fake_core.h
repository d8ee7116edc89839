#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <memory>

#include "fake_handler.h"
#include "models/group_member_simple_info.h"
#include "models/group_page_info.h"
#include "models/message.h"
#include "models/user_simple_info.h"

// A stand-in for the core library behind the chat screens: a message store per chat (newest first,
// paged the way the real store pages), the account store, peers, groups and their members. Replies to
// asynchronous calls arrive in a later turn of the event loop, or wait for release() when held.
class ChatFakeCore : public FakeHandler {
public:
    QHash<QString, QList<Message>> store;  // chat id to messages, newest first
    QHash<QString, QJsonValue> kv;
    QHash<QString, UserSimpleInfo> users;
    QHash<QString, int> relationship;
    QHash<QString, QJsonObject> groupPageInfo;  // local group id to its page information JSON
    QHash<QString, QList<GroupMemberSimpleInfo>> groupMembers;
    // Refusals by method name: the reply carries this code and message.
    QHash<QString, QPair<int, QString>> refuse;
    // Link previews by address.
    QHash<QString, QJsonObject> previews;
    // Messages the server pull adds to the store per call, then returns the count of.
    QList<QList<Message>> serverPages;
    // When set, asynchronous replies wait for release().
    bool hold = false;
    // A successful text send also pushes the stored copy as "chatMessageNew".
    bool echoSends = true;
    QString myUserId = QStringLiteral("me");
    // Rows of the conversation list, for screens shown beside a chat.
    QJsonArray conversations;
    // The recipient picker's friends and groups ("storage.getContactSelectData").
    QJsonObject contactSelectData;
    // The public store ("public.kv.get"), e.g. the local copies of preview pictures.
    QHash<QString, QJsonValue> publicKv;
    // The details of every message ("storage.getMessageDetail"); empty: the method is unknown.
    QJsonObject messageDetail;

    ChatFakeCore();
    QString callFuncAsync(const QString& method, const QString& arguments) override;
    // The byte-buffer send of pasted pictures, answered like any asynchronous call.
    QString callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) override;
    // Answers every held request, in order.
    void release();
    int pending() const { return static_cast<int>(_held.size()); }
    int asyncCount(const QString& method) const;
    int syncCount(const QString& method) const;
    QList<Call> asyncCallsOf(const QString& method) const;

    static std::shared_ptr<ChatFakeCore> install();

private:
    QJsonObject answerSync(const QString& method, const QString& arguments);
    QJsonObject answerAsync(const QString& method, const QString& arguments);
    struct Held {
        QString id;
        QString method;
        QJsonObject result;
    };
    QString deliver(const QString& id, const QString& method, const QString& arguments);
    QList<Held> _held;
    int _sent = 0;
};

Message makeMessage(const QString& chatId, const QString& senderId, const QString& cmid, qint64 ts,
                    const QString& text = QStringLiteral("hello"),
                    const QString& chatType = QStringLiteral("P"));
// A downloaded picture of `chatId` (320 x 200, file id `fileId`), its file written where the core keeps
// it for the account the test set up (setAccountDirsSource); `burnTtl` above 0 makes it a burn picture.
Message makePicture(const QString& chatId, const QString& senderId, const QString& cmid, qint64 ts,
                    const QString& fileId, int burnTtl = 0);
// `count` messages of chat `chatId` from the peer, timestamps 1000, 2000, ... newest first.
QList<Message> makeHistory(const QString& chatId, const QString& senderId, int count,
                           const QString& chatType = QStringLiteral("P"));
