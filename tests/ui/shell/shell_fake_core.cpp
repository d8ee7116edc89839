/*
 * Answers bridge calls from in-memory tables the tests fill. Synchronous calls go through
 * answer(), which the constructor installs as onSync. callFuncAsync takes a request id from
 * FakeHandler, applies any write at once, and queues the reply on a zero-delay timer to
 * HandlerAsync::handleResponse, so the caller has its id before the reply lands. refusedKeys and
 * asyncConversationsRefusal turn that queued reply into an error with code 1.
 */
#include "shell_fake_core.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

#include "libso/handler_async.h"

namespace {

QJsonObject ok(const QJsonValue& data = QJsonValue::Null) {
    return {
        {QStringLiteral("code"), 0}, {QStringLiteral("message"), QString()}, {QStringLiteral("data"), data}};
}

QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

}  // namespace

ShellFakeCore::ShellFakeCore() {
    // Every synchronous call, whatever its method, is served by answer().
    onSync = [this](const QString& method, const QString& arguments) { return answer(method, arguments); };
}

QJsonObject ShellFakeCore::answer(const QString& method, const QString& arguments) {
    if (method == QLatin1String("storage.getConversations")) {
        // Like the core: rows not marked deleted, newest first, optionally only some chats and at most
        // `limit` rows.
        const QJsonObject body = parse(arguments);
        QList<Conversation> sorted = conversations;
        // The sort is stable, so rows with equal updateTime keep their order in `conversations`.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Conversation& a, const Conversation& b) {
            return a.updateTime > b.updateTime;
        });
        QStringList only;
        for (const QJsonValue& id : body.value(QStringLiteral("chat_ids")).toArray()) {
            only.append(id.toString());
        }
        // With no "limit" the value is -1, which means no cap below.
        const qsizetype limit = body.value(QStringLiteral("limit")).toInteger(-1);
        QJsonArray rows;
        for (const Conversation& c : sorted) {
            if (c.isDeleted != 0) {
                continue;
            }
            // The filter applies only when "chat_ids" is present, so a present but empty array
            // lists nothing.
            if (body.contains(QStringLiteral("chat_ids")) && !only.contains(c.chatId)) {
                continue;
            }
            // The check comes before the append, so a limit of 0 yields an empty list.
            if (limit >= 0 && rows.size() >= limit) {
                break;
            }
            rows.append(c.toJson());
        }
        return ok(rows);
    }
    if (method == QLatin1String("storage.searchMessages")) {
        QJsonArray rows;
        for (const Message& m : searchHits) {
            QJsonObject o = m.toJson();
            rows.append(o);
        }
        return ok(rows);
    }
    if (method == QLatin1String("storage.removeConversation")) {
        if (!removeRefusal.isEmpty()) {
            // A refusal carries no "data" field.
            return {{QStringLiteral("code"), 1}, {QStringLiteral("message"), removeRefusal}};
        }
        // Here the arguments are the bare chat id, not JSON.
        conversations.removeIf([&](const Conversation& c) { return c.chatId == arguments; });
        return ok();
    }
    if (method == QLatin1String("storage.hasUnreadMessages")) {
        return ok(hasUnreadMessages);
    }
    if (method == QLatin1String("storage.hasUnreadFriendRequests")) {
        return ok(hasUnreadFriendRequests);
    }
    if (method == QLatin1String("ws.getConnectionStatus")) {
        return ok(connectionStatus);
    }
    if (method == QLatin1String("kv.getBatch")) {
        QJsonObject found;
        for (const QJsonValue& key : parse(arguments).value(QStringLiteral("keys")).toArray()) {
            if (kv.contains(key.toString())) {
                found.insert(key.toString(), kv.value(key.toString()));
            }
        }
        return ok(found);
    }
    // With listsKeysByPrefix false, this method falls through to the 404 reply.
    if (method == QLatin1String("kv.getByPrefix") && listsKeysByPrefix) {
        const QString prefix = parse(arguments).value(QStringLiteral("prefix")).toString();
        QJsonObject found;
        for (auto it = kv.begin(); it != kv.end(); ++it) {
            if (it.key().startsWith(prefix)) {
                found.insert(it.key(), it.value());
            }
        }
        return ok(found);
    }
    if (method == QLatin1String("kv.get") || method == QLatin1String("public.kv.get")) {
        // A missing key gives a null "data" with code 0, not an error.
        const auto& store = method == QLatin1String("kv.get") ? kv : publicKv;
        return ok(store.value(parse(arguments).value(QStringLiteral("key")).toString(), QJsonValue::Null));
    }
    // Any method not handled above gets code 404.
    return {{QStringLiteral("code"), 404}, {QStringLiteral("message"), QStringLiteral("unknown method")}};
}

QString ShellFakeCore::callFuncAsync(const QString& method, const QString& arguments) {
    // The base class issues the request id that the queued reply must carry.
    const QString id = FakeHandler::callFuncAsync(method, arguments);
    const QJsonObject body = parse(arguments);
    const QString key = body.value(QStringLiteral("key")).toString();
    // The "key" field is read for every method, so a refused key also fails reads and deletes that
    // carry it, not only writes.
    const bool refused = refusedKeys.contains(key) || (method == QLatin1String("storage.getConversations") &&
                                                       !asyncConversationsRefusal.isEmpty());
    if (refused) {
        // When both refusals apply, the one for refused keys wins.
        const QString message = refusedKeys.contains(key) ? refusal : asyncConversationsRefusal;
        QTimer::singleShot(0, [id, method, message] {
            HandlerAsync::handleResponse(
                {{QStringLiteral("request_id"), id},
                 {QStringLiteral("service_name"), method},
                 {QStringLiteral("result"),
                  QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("message"), message}}}});
        });
        return id;
    }
    if (method == QLatin1String("storage.getConversations")) {
        // The rows are taken now, so later edits to `conversations` do not reach this reply. The
        // hook runs between the read and the delivery.
        const QJsonObject result = answer(method, arguments);
        if (afterAsyncConversationsRead) {
            afterAsyncConversationsRead();
        }
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{QStringLiteral("request_id"), id},
                                          {QStringLiteral("service_name"), method},
                                          {QStringLiteral("result"), result}});
        });
        return id;
    }
    // Users are looked up by the raw argument text. An unknown id falls through to the plain ok
    // reply with no data.
    if (method == QLatin1String("storage.http.getUserSimpleInfo") && users.contains(arguments)) {
        const QJsonObject result{{QStringLiteral("code"), 0},
                                 {QStringLiteral("data"), users[arguments].toJson()}};
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{QStringLiteral("request_id"), id},
                                          {QStringLiteral("service_name"), method},
                                          {QStringLiteral("result"), result}});
        });
        return id;
    }
    // Writes land before the reply is queued, so a synchronous read right after sees them.
    if (method == QLatin1String("kv.set")) {
        kv.insert(key, body.value(QStringLiteral("value")));
    } else if (method == QLatin1String("kv.del")) {
        kv.remove(key);
    } else if (method == QLatin1String("public.kv.set")) {
        publicKv.insert(key, body.value(QStringLiteral("value")));
    }
    // Every other method gets an empty success.
    QTimer::singleShot(0, [id, method] {
        HandlerAsync::handleResponse({{QStringLiteral("request_id"), id},
                                      {QStringLiteral("service_name"), method},
                                      {QStringLiteral("result"), ok()}});
    });
    return id;
}

// Counts only the recorded synchronous calls with exactly this method name.
int ShellFakeCore::syncCount(const QString& method) const {
    int n = 0;
    for (const Call& c : syncCalls) {
        n += c.method == method ? 1 : 0;
    }
    return n;
}

std::shared_ptr<ShellFakeCore> ShellFakeCore::install() {
    auto core = std::make_shared<ShellFakeCore>();
    installHandler(core);
    return core;
}

// lastMessageTime copies updateTime, so both orderings agree.
Conversation makeConversation(const QString& id, const QString& name, qint64 updateTime, int unread,
                              const QString& type) {
    Conversation c;
    c.chatId = id;
    c.chatType = type;
    c.displayName = name;
    c.updateTime = updateTime;
    c.lastMessageTime = updateTime;
    c.unreadCount = unread;
    c.lastMessage = QStringLiteral("last words");
    return c;
}
