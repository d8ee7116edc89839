/*
 * Stands in for the core library in the chat tests, answering calls from in-memory tables that
 * each test fills in: each chat's messages newest first, key-value entries, users, group info and
 * members, link previews and a map of methods to refuse. Sync calls reach answerSync through
 * onSync. Async calls take a request id from the FakeHandler base, and their answer is worked out
 * at once by answerAsync. deliver then posts that answer to HandlerAsync on the next turn of the
 * event loop, or keeps it back while hold is set until release hands it over. The free helpers
 * build plain, picture and history messages in the order the store expects.
 */
#include "chat_fake_core.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QTimer>

#include <tuple>

#include "common/event_bus.h"
#include "libso/handler_async.h"
#include "util/local_paths.h"

namespace {

// This is the success envelope: code 0, an empty message, and data that defaults to null.
QJsonObject ok(const QJsonValue& data = QJsonValue::Null) {
    return {
        {QStringLiteral("code"), 0}, {QStringLiteral("message"), QString()}, {QStringLiteral("data"), data}};
}

// Text that is not valid JSON, or not a JSON object, gives an empty object, so every lookup below
// falls back to its default.
QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonArray toArray(const QList<Message>& messages) {
    QJsonArray out;
    for (const Message& m : messages) {
        QJsonObject o = m.toJson();
        // server_message_id is added to each entry here as well.
        o.insert(QStringLiteral("server_message_id"), m.serverMessageId);
        out.append(o);
    }
    return out;
}

// Store order: newer first by (timestamp, client message id, sender).
bool newerThan(const Message& a, qint64 ts, const QString& cmid, const QString& sender) {
    // The comparison is lexicographic: timestamp first, then client id, then sender. For example,
    // (2000, "m000002") is newer than (2000, "m000001") because the ids decide once the timestamps
    // tie.
    return std::tie(a.timestamp, a.clientMessageId, a.senderId) > std::tie(ts, cmid, sender);
}

}  // namespace

ChatFakeCore::ChatFakeCore() {
    onSync = [this](const QString& method, const QString& arguments) {
        return answerSync(method, arguments);
    };
}

QJsonObject ChatFakeCore::answerSync(const QString& method, const QString& arguments) {
    // A refused method answers with the given code and message and carries no data. This check
    // comes before any other handling.
    if (refuse.contains(method)) {
        return {{QStringLiteral("code"), refuse[method].first},
                {QStringLiteral("message"), refuse[method].second}};
    }
    const QJsonObject body = parse(arguments);
    const QString chatId = body.value(QStringLiteral("chat_id")).toString();
    // store[chatId] inserts an empty list for an unknown chat id, even for methods that never read
    // it.
    const QList<Message>& all = store[chatId];
    if (method == QLatin1String("storage.getMessages")) {
        // A missing limit reads as 0. The size check runs only after an append, so one message is
        // still returned.
        const int limit = body.value(QStringLiteral("limit")).toInt();
        QList<Message> page;
        const bool older = body.contains(QStringLiteral("less_than_ts"));
        const qint64 ts = qint64(body.value(QStringLiteral("less_than_ts")).toDouble());
        const QString cmid = body.value(QStringLiteral("less_than_client_message_id")).toString();
        const QString sender = body.value(QStringLiteral("less_than_sender_id")).toString();
        for (const Message& m : all) {
            // Messages newer than the cursor, and the cursor itself, are skipped. With m3, m2, m1
            // stored and the cursor at m2, only m1 is returned.
            if (older && (newerThan(m, ts, cmid, sender) ||
                          (m.timestamp == ts && m.clientMessageId == cmid && m.senderId == sender))) {
                continue;
            }
            page.append(m);
            if (page.size() >= limit) {
                break;
            }
        }
        return ok(toArray(page));
    }
    if (method == QLatin1String("storage.getMessagesNewer")) {
        const qint64 ts = qint64(body.value(QStringLiteral("timestamp")).toDouble());
        const QString cmid = body.value(QStringLiteral("client_message_id")).toString();
        const QString sender = body.value(QStringLiteral("sender_id")).toString();
        const int limit = body.value(QStringLiteral("limit")).toInt();
        QList<Message> newer;
        // The walk starts from the oldest end and prepends, so the result stays newest first.
        // Stopping at limit keeps the oldest `limit` of the messages newer than the cursor.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (newerThan(*it, ts, cmid, sender)) {
                newer.prepend(*it);
                if (newer.size() >= limit) {
                    break;
                }
            }
        }
        return ok(toArray(newer));
    }
    if (method == QLatin1String("storage.getMessageContext")) {
        const QString sender = body.value(QStringLiteral("sender_id")).toString();
        const QString cmid = body.value(QStringLiteral("client_message_id")).toString();
        const int half = body.value(QStringLiteral("half_window")).toInt();
        // If several messages match, the last one wins.
        int at = -1;
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].senderId == sender && all[i].clientMessageId == cmid) {
                at = i;
            }
        }
        if (at < 0) {
            return ok(QJsonArray());
        }
        // The window is clamped to the list. For at = 1 and half = 5 on three messages, from is 0
        // and to is 2.
        const int from = std::max(0, at - half);
        const int to = std::min(int(all.size()) - 1, at + half);
        return ok(toArray(all.mid(from, to - from + 1)));
    }
    if (method == QLatin1String("storage.getRelationshipStatus")) {
        // The relationship is looked up by the raw argument string and defaults to 1.
        return ok(relationship.value(arguments, 1));
    }
    if (method == QLatin1String("storage.clearUnread") || method == QLatin1String("storage.updateDraft")) {
        return ok();
    }
    if (method == QLatin1String("kv.getBatch")) {
        QJsonObject found;
        for (const QJsonValue& key : body.value(QStringLiteral("keys")).toArray()) {
            if (kv.contains(key.toString())) {
                found.insert(key.toString(), kv.value(key.toString()));
            }
        }
        return ok(found);
    }
    if (method == QLatin1String("kv.get")) {
        return ok(kv.value(body.value(QStringLiteral("key")).toString(), QJsonValue::Null));
    }
    if (method == QLatin1String("public.kv.get")) {
        const QString key = body.value(QStringLiteral("key")).toString();
        return publicKv.contains(key) ? ok(publicKv.value(key)) : ok();
    }
    if (method == QLatin1String("storage.getConversations")) {
        return ok(conversations);
    }
    if (method == QLatin1String("storage.hasUnreadMessages") ||
        method == QLatin1String("storage.hasUnreadFriendRequests")) {
        return ok(false);
    }
    if (method == QLatin1String("ws.getConnectionStatus")) {
        return ok(2);
    }
    if (method == QLatin1String("storage.getContactSelectData")) {
        return ok(contactSelectData);
    }
    // An empty messageDetail falls through to the unknown-method reply.
    if (method == QLatin1String("storage.getMessageDetail") && !messageDetail.isEmpty()) {
        return ok(messageDetail);
    }
    return {{QStringLiteral("code"), 404}, {QStringLiteral("message"), QStringLiteral("unknown method")}};
}

QJsonObject ChatFakeCore::answerAsync(const QString& method, const QString& arguments) {
    if (refuse.contains(method)) {
        return {{QStringLiteral("code"), refuse[method].first},
                {QStringLiteral("message"), refuse[method].second}};
    }
    const QJsonObject body = parse(arguments);
    const QString key = body.value(QStringLiteral("key")).toString();
    if (method == QLatin1String("kv.set")) {
        kv.insert(key, body.value(QStringLiteral("value")));
        return ok();
    }
    if (method == QLatin1String("kv.del")) {
        kv.remove(key);
        return ok();
    }
    if (method == QLatin1String("storage.http.getUserSimpleInfo")) {
        // Users are keyed by the raw argument string. An unknown user gets success with null data.
        if (!users.contains(arguments)) {
            return ok();
        }
        return ok(users[arguments].toJson());
    }
    if (method == QLatin1String("http.checkUserUpdated")) {
        return ok(QJsonArray());
    }
    if (method == QLatin1String("storage.getContactSelectData")) {
        return ok(contactSelectData);
    }
    if (method == QLatin1String("http.fetchLinkPreview")) {
        const QString url = body.value(QStringLiteral("url")).toString();
        return previews.contains(url) ? ok(previews[url]) : ok();
    }
    if (method == QLatin1String("net.sendPlainTextChat")) {
        const QString chatId = body.value(QStringLiteral("chat_id")).toString();
        // Each send gets id "sent-N" and timestamp 10,000,000 + N. The first send is therefore at
        // 10,000,001, above any timestamp makeHistory produces for up to 10,000 messages, so sends
        // sort as newest.
        ++_sent;
        Message m = makeMessage(chatId, myUserId, QStringLiteral("sent-%1").arg(_sent), 10'000'000 + _sent,
                                body.value(QStringLiteral("text")).toString(),
                                body.value(QStringLiteral("chat_type")).toString());
        if (body.contains(QStringLiteral("message_metadata"))) {
            // When metadata is sent, the message keeps it as compact JSON and its reply id is set
            // to -1.
            m.replyToMessageId = -1;
            m.metadata =
                QString::fromUtf8(QJsonDocument(body.value(QStringLiteral("message_metadata")).toObject())
                                      .toJson(QJsonDocument::Compact));
        }
        // Prepending keeps the chat's messages newest first.
        store[chatId].prepend(m);
        // With echoSends set, the sent message is also broadcast as a new incoming message.
        if (echoSends) {
            emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message>{m}));
        }
        QJsonObject stored = m.toJson();
        return ok(stored);
    }
    if (method == QLatin1String("storage.getGroupPageInfo")) {
        if (!groupPageInfo.contains(arguments)) {
            return {{QStringLiteral("code"), 1},
                    {QStringLiteral("message"), QStringLiteral("Group not found")}};
        }
        return ok(groupPageInfo[arguments]);
    }
    if (method == QLatin1String("storage.http.getGroupJoinedMemberMap")) {
        QJsonObject map;
        for (const auto& m : groupMembers.value(arguments)) {
            map.insert(m.userId, m.toJson());
        }
        return ok(map);
    }
    if (method == QLatin1String("storage.getGroupMembersPaged")) {
        const QString id = body.value(QStringLiteral("local_group_id")).toString();
        const QString query = body.value(QStringLiteral("query")).toString();
        QList<GroupMemberSimpleInfo> matching;
        for (const auto& m : groupMembers.value(id)) {
            if (query.isEmpty() || m.displayName().contains(query, Qt::CaseInsensitive)) {
                matching.append(m);
            }
        }
        const int offset = body.value(QStringLiteral("offset")).toInt();
        const int limit = body.value(QStringLiteral("limit")).toInt();
        QJsonArray page;
        for (const auto& m : matching.mid(offset, limit)) {
            page.append(m.toJson());
        }
        return ok(page);
    }
    if (method == QLatin1String("chat.pullGroupMessagesBefore")) {
        const QString id = body.value(QStringLiteral("local_group_id")).toString();
        // Each pull takes the next queued page and appends it at the older end of the group's
        // messages, then returns how many it added. It returns 0 once the queue is empty.
        if (serverPages.isEmpty()) {
            return ok(0);
        }
        const QList<Message> page = serverPages.takeFirst();
        store[id].append(page);
        return ok(int(page.size()));
    }
    // Any unrecognised async method succeeds with null data.
    return ok();
}

QString ChatFakeCore::callFuncAsync(const QString& method, const QString& arguments) {
    return deliver(FakeHandler::callFuncAsync(method, arguments), method, arguments);
}

QString ChatFakeCore::callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) {
    // Raw-byte sends are answered and recorded as "net.startSendAssetImageRawBytes".
    return deliver(FakeHandler::callFuncComplexAsync(arguments, bytes),
                   QStringLiteral("net.startSendAssetImageRawBytes"), arguments);
}

QString ChatFakeCore::deliver(const QString& id, const QString& method, const QString& arguments) {
    // The answer is computed at call time, so later changes to the tables do not alter a reply
    // that is being held.
    Held reply{id, method, answerAsync(method, arguments)};
    // While hold is set, every reply except kv.* calls is kept back until release.
    if (hold && !method.startsWith(QLatin1String("kv."))) {
        _held.append(reply);
        return id;
    }
    // Posting with a zero delay lets the caller receive the id before the response comes in.
    QTimer::singleShot(0, [reply] {
        HandlerAsync::handleResponse({{QStringLiteral("request_id"), reply.id},
                                      {QStringLiteral("service_name"), reply.method},
                                      {QStringLiteral("result"), reply.result}});
    });
    return id;
}

void ChatFakeCore::release() {
    // _held is emptied before delivery. Calls made while handling a reply, with hold still set, go
    // into a fresh list and are not delivered in this round.
    const QList<Held> held = std::exchange(_held, {});
    for (const Held& reply : held) {
        // Unlike deliver, release hands the replies over synchronously and in the order they were
        // called.
        HandlerAsync::handleResponse({{QStringLiteral("request_id"), reply.id},
                                      {QStringLiteral("service_name"), reply.method},
                                      {QStringLiteral("result"), reply.result}});
    }
}

int ChatFakeCore::asyncCount(const QString& method) const {
    return static_cast<int>(asyncCallsOf(method).size());
}

QList<FakeHandler::Call> ChatFakeCore::asyncCallsOf(const QString& method) const {
    QList<Call> out;
    for (const Call& c : asyncCalls) {
        if (c.method == method) {
            out.append(c);
        }
    }
    return out;
}

int ChatFakeCore::syncCount(const QString& method) const {
    int n = 0;
    for (const Call& c : syncCalls) {
        n += c.method == method ? 1 : 0;
    }
    return n;
}

std::shared_ptr<ChatFakeCore> ChatFakeCore::install() {
    // The core is registered through installHandler. The caller keeps the shared pointer to set
    // tables and read recorded calls.
    auto core = std::make_shared<ChatFakeCore>();
    installHandler(core);
    return core;
}

Message makeMessage(const QString& chatId, const QString& senderId, const QString& cmid, qint64 ts,
                    const QString& text, const QString& chatType) {
    Message m;
    m.chatId = chatId;
    m.senderId = senderId;
    m.chatType = chatType;
    m.clientMessageId = cmid;
    m.content = text;
    m.contentType = QStringLiteral("text");
    m.timestamp = ts;
    m.status = QStringLiteral("sent");
    // The server id is always "srv-" followed by the client id.
    m.serverMessageId = QStringLiteral("srv-") + cmid;
    return m;
}

Message makePicture(const QString& chatId, const QString& senderId, const QString& cmid, qint64 ts,
                    const QString& fileId, int burnTtl) {
    Message m = makeMessage(chatId, senderId, cmid, ts, {});
    m.contentType = "image";
    m.assetFileId = fileId;
    m.assetStatus = "done";
    // The content records a 320×200 .png image together with the burn TTL.
    m.content = QStringLiteral(R"({"image":{"width":320,"height":200,"file_ext":".png"},"burn_ttl":%1})")
                    .arg(burnTtl);
    // A real file is written where localFilePath points. If saving fails, the helper only warns
    // and still returns the message.
    const QString path = localFilePath(m.assetFileId) + ".png";
    QDir().mkpath(QFileInfo(path).path());
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    if (!image.save(path)) {
        qWarning("the picture %s could not be written", qPrintable(path));
    }
    return m;
}

QList<Message> makeHistory(const QString& chatId, const QString& senderId, int count,
                           const QString& chatType) {
    QList<Message> out;
    // Counting down stores the messages newest first: for a count of 3 that gives m000003 at 3000,
    // m000002 at 2000 and m000001 at 1000. Padding the ids to six digits keeps their string order
    // equal to their number order.
    for (int i = count; i >= 1; --i) {
        out.append(makeMessage(chatId, senderId, QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')),
                               i * 1000, QStringLiteral("message %1").arg(i), chatType));
    }
    return out;
}
