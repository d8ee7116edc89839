/*
 * Fakes the core service for contacts UI tests, answering each sync and async method call from
 * in-memory state that the test fills in. ContactsFakeCore builds on FakeHandler, which records
 * calls and issues request ids. Sync calls go to syncAnswer first, and an empty answer falls back
 * to the handler it wrapped. Async calls are answered at once, then either posted through the
 * event loop or held in `pending` until the test calls release. An entry in `refusals` overrides
 * any method in both paths. The free builders at the end make fixture users and detail records.
 */
#include "contacts_fake_core.h"

#include <QJsonDocument>
#include <QTimer>

#include "libso/handler.h"
#include "libso/handler_async.h"

namespace {

// Success envelope with code 0 and an empty message; `data` defaults to null, so methods with
// nothing to return still carry the field.
QJsonObject ok(const QJsonValue& data = QJsonValue::Null) {
    return {{"code", 0}, {"message", QString()}, {"data", data}};
}

// Invalid JSON or a top-level array yields an empty object, so later lookups read as empty strings
// and zero.
QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Takes the half-open slice [offset, offset+limit) clipped to the list size; e.g. 7 users, offset
// 5, limit 5 gives indices 5 and 6, and a missing limit (0) gives an empty page.
QJsonArray rows(const QList<UserSimpleInfo>& users, int offset, int limit) {
    QJsonArray out;
    for (int i = offset; i < users.size() && i < offset + limit; ++i) {
        out.append(users[i].toJson());
    }
    return out;
}

}  // namespace

// The previous onSync is copied before it is replaced, so the fallback calls the earlier behaviour
// and not this lambda itself.
ContactsFakeCore::ContactsFakeCore() {
    auto shell = onSync;
    onSync = [this, shell](const QString& method, const QString& arguments) {
        const QJsonObject mine = syncAnswer(method, arguments);
        return mine.isEmpty() ? shell(method, arguments) : mine;
    };
}

// An empty return means "not handled here" and sends the call on to the wrapped handler.
QJsonObject ContactsFakeCore::syncAnswer(const QString& method, const QString& arguments) {
    if (refusals.contains(method)) {
        return refusals.value(method);
    }
    if (method == QLatin1String("storage.getContactSelectData")) {
        return ok(selectData.toJson());
    }
    // The remark is stored only for ids already in `details`, but success is reported either way.
    if (method == QLatin1String("user.setRemark")) {
        const QJsonObject body = parse(arguments);
        const QString id = body.value("user_id").toString();
        if (details.contains(id)) {
            details[id].insert("remark", body.value("remark"));
        }
        return ok();
    }
    // Answers empty on purpose so the wrapped handler supplies the current user.
    if (method == QLatin1String("getCurrentUser")) {
        return {};
    }
    return {};
}

// Methods not listed below get a success envelope with null data rather than an error.
QJsonObject ContactsFakeCore::asyncAnswer(const QString& method, const QString& arguments) {
    if (refusals.contains(method)) {
        return refusals.value(method);
    }
    const QJsonObject body = parse(arguments);
    if (method == QLatin1String("http.fetchLinkPreview")) {
        const QString url = body.value("url").toString();
        // An unknown URL is still a success, just with null data.
        if (!pageTitles.contains(url)) {
            return ok();
        }
        return ok(QJsonObject{{"url", url}, {"title", pageTitles.value(url)}});
    }
    // The real core answers the selector's lists in both call styles.
    if (method == QLatin1String("storage.getContactSelectData")) {
        return ok(selectData.toJson());
    }
    if (method == QLatin1String("storage.http.getFriendsPaged")) {
        // Filtering runs before paging, so offset counts matching rows only. The name match
        // ignores case, the id match does not, and an empty query keeps every friend.
        const QString query = body.value("query").toString();
        QList<UserSimpleInfo> matching;
        for (const UserSimpleInfo& u : friends) {
            if (query.isEmpty() || u.displayName().contains(query, Qt::CaseInsensitive) ||
                u.userId.contains(query)) {
                matching.append(u);
            }
        }
        return ok(rows(matching, body.value("offset").toInt(), body.value("limit").toInt()));
    }
    if (method == QLatin1String("storage.http.getBlockedUsersPaged")) {
        return ok(rows(blocked, body.value("offset").toInt(), body.value("limit").toInt()));
    }
    if (method == QLatin1String("storage.batchUnblockUsers")) {
        const QJsonArray ids = body.value("user_ids").toArray();
        // Every blocked user whose id is in the list is dropped; ids that are not blocked are
        // ignored.
        blocked.removeIf([&ids](const UserSimpleInfo& u) { return ids.contains(u.userId); });
        return ok();
    }
    if (method == QLatin1String("storage.getFriendRequests")) {
        QJsonArray out;
        for (const FriendRequest& r : requests) {
            out.append(QJsonObject{{"chat_id", r.chatId},
                                   {"sender_id", r.senderId},
                                   {"status", r.status},
                                   {"message", r.message},
                                   {"create_time", r.createTime}});
        }
        return ok(out);
    }
    if (method == QLatin1String("storage.http.getUserSimpleInfos")) {
        QJsonObject out;
        // Here the arguments are a bare JSON array of ids, not an object, so they are parsed
        // again; unknown ids are left out of the id-keyed result.
        for (const QJsonValue& id : QJsonDocument::fromJson(arguments.toUtf8()).array()) {
            if (details.contains(id.toString())) {
                const QJsonObject user = details.value(id.toString()).value("user").toObject();
                out.insert(id.toString(), QJsonObject{{"user_id", id}, {"nickname", user.value("nickname")}});
            }
        }
        return ok(out);
    }
    if (method == QLatin1String("user.getDetailInfo")) {
        // The arguments are the raw user id, not JSON; a missing id gets code 404 with no data
        // field.
        if (!details.contains(arguments)) {
            return {{"code", 404}, {"message", "User not found"}};
        }
        return ok(details.value(arguments));
    }
    if (method == QLatin1String("http.checkUserUpdated")) {
        return ok(QJsonArray());
    }
    if (method == QLatin1String("storage.changeRelationshipStatus")) {
        const QString id = body.value("user_id").toString();
        if (details.contains(id)) {
            details[id].insert("relationship_status", body.value("status"));
        }
        return ok();
    }
    if (method == QLatin1String("storage.http.getUserInfo")) {
        if (!details.contains(arguments)) {
            return {{"code", 404}, {"message", "no such user"}};
        }
        return ok(details.value(arguments).value("user"));
    }
    if (method == QLatin1String("security.getPrekeyInfo")) {
        return ok(prekeyInfo);
    }
    if (method == QLatin1String("security.rotatePrekey")) {
        // Returned as is, so the test sets the whole envelope, including any error code.
        return rotateReply;
    }
    if (method == QLatin1String("http.uploadAvatar")) {
        return ok(QJsonObject{{"cdn_url", "file:///relay/avatars/new.jpg"}});
    }
    if (method == QLatin1String("http.searchUser")) {
        QJsonArray found;
        // Substring match on each stored user id; empty arguments match every user.
        for (const QJsonObject& d : details) {
            const QJsonObject user = d.value("user").toObject();
            if (user.value("user_id").toString().contains(arguments)) {
                found.append(user);
            }
        }
        return ok(QJsonObject{{"users", found}});
    }
    return ok();
}

// The base call records the request and supplies its id. `kv.set` updates `kv` before the answer
// is built. The result is fixed now, so a held reply does not reflect later state changes.
QString ContactsFakeCore::callFuncAsync(const QString& method, const QString& arguments) {
    const QString id = FakeHandler::callFuncAsync(method, arguments);
    const QJsonObject body = parse(arguments);
    if (method == QLatin1String("kv.set")) {
        kv.insert(body.value("key").toString(), body.value("value"));
    }
    const QJsonObject result = asyncAnswer(method, arguments);
    if (held.contains(method)) {
        pending.append({id, method, result});
        return id;
    }
    // A zero-delay timer lets the caller receive the id before the response is delivered.
    QTimer::singleShot(0, [id, method, result] {
        HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
    });
    return id;
}

// `index` counts held replies in arrival order; taking one shifts later ones down, so releasing in
// reverse avoids renumbering.
void ContactsFakeCore::release(int index) {
    const Pending p = pending.takeAt(index);
    HandlerAsync::handleResponse({{"request_id", p.id}, {"service_name", p.method}, {"result", p.result}});
}

// All async matches come before all sync ones, not in call order.
QList<FakeHandler::Call> ContactsFakeCore::calls(const QString& method) const {
    QList<Call> out;
    for (const Call& c : asyncCalls) {
        if (c.method == method) {
            out.append(c);
        }
    }
    for (const Call& c : syncCalls) {
        if (c.method == method) {
            out.append(c);
        }
    }
    return out;
}

// The test keeps the returned pointer to seed state and inspect calls on the installed instance.
std::shared_ptr<ContactsFakeCore> ContactsFakeCore::install() {
    auto core = std::make_shared<ContactsFakeCore>();
    installHandler(core);
    return core;
}

UserSimpleInfo friendInfo(const QString& id, const QString& nickname, const QString& remark) {
    // Fills id, nickname and remark, leaving the third field empty.
    return {id, nickname, {}, remark};
}

QList<UserSimpleInfo> numberedUsers(int count, const QString& prefix) {
    QList<UserSimpleInfo> out;
    for (int i = 0; i < count; ++i) {
        // Zero-pads the index to five digits, e.g. prefix "u" and i = 7 give id "u00007" and
        // nickname "Friend 7".
        out.append({QStringLiteral("%1%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0')),
                    QStringLiteral("Friend %1").arg(i),
                    {},
                    {}});
    }
    return out;
}

// Builds the record shape that `user.getDetailInfo` returns whole and `storage.http.getUserInfo`
// reads `user` from.
QJsonObject detailData(const QString& id, const QString& nickname, int relationship, const QString& remark) {
    return {{"user", QJsonObject{{"user_id", id},
                                 {"nickname", nickname},
                                 {"avatar_url", ""},
                                 {"address", "Lisbon"},
                                 {"info", "Climbs on weekends"},
                                 {"create_time", 1709769600},
                                 {"prekey_public_key", "AAECAw=="},
                                 {"prekey_signature", "BAUGBw=="}}},
            {"relationship_status", relationship},
            {"remark", remark},
            {"prekey_verified", true}};
}
