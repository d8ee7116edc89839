/*
 * Exposes the core's "http." methods as asynchronous calls. Each pairs a method name and body with
 * a reader that turns the reply data into a typed value. Configuration, news and link previews
 * wait 10 seconds. User checks and avatar upload wait 30, and the friend and group calls pass no
 * timeout.
 */
#include "libso/core_api_http.h"

using namespace CoreApi::detail;

namespace CoreApi::Http {

QCoro::Task<RespData<QJsonObject>> appConfig() {
    return async<QJsonObject>("http.appConfig", {}, kObject, 10);
}

QCoro::Task<RespData<QJsonArray>> topNews() {
    return async<QJsonArray>("http.topNews", {}, kObjects, 10);
}

QCoro::Task<RespData<LinkPreview>> fetchLinkPreview(QString url) {
    return async<LinkPreview>("http.fetchLinkPreview", json({{"url", url}}), &record<LinkPreview>, 10);
}

// Calls the same method as changedUsers but keeps only the status; changedUsers also reads the
// data as ids.
QCoro::Task<RespStatus> checkUserUpdated(QStringList userIds) {
    return asyncStatus("http.checkUserUpdated", json({{"user_ids", list(userIds)}}), 30);
}

QCoro::Task<RespData<QStringList>> changedUsers(QStringList userIds) {
    return async<QStringList>(
        "http.checkUserUpdated", json({{"user_ids", list(userIds)}}),
        [](const QJsonValue& v) {
            QStringList ids;
            for (const QJsonValue& id : JsonRead::array(v)) {
                // toString() gives an empty id for a non-string item instead of failing the read.
                ids.append(id.toString());
            }
            return ids;
        },
        30);
}

QCoro::Task<RespData<QList<::User>>> searchUser(QString searchText) {
    return async<QList<::User>>("http.searchUser", searchText, [](const QJsonValue& v) {
        const QJsonObject found = JsonRead::object(v);
        const QJsonValue users = found.value(QLatin1String("users"));
        // A missing or null "users" field reads as an empty list; any other value must be an array
        // of user objects.
        return users.isUndefined() || users.isNull() ? QList<::User>() : records<::User>(users);
    });
}

QCoro::Task<RespStatus> addFriend(QString userId, QString greeting) {
    return asyncStatus("http.addFriend", json({{"chat_id", userId}, {"message", greeting}}));
}

QCoro::Task<RespStatus> acceptFriend(QString requestChatId) {
    // Accept and reject send the request id as raw text, while ignore and delete wrap it as
    // "request_message_id".
    return asyncStatus("http.acceptFriend", requestChatId);
}

QCoro::Task<RespStatus> rejectFriend(QString requestChatId) {
    return asyncStatus("http.rejectFriend", requestChatId);
}

QCoro::Task<RespStatus> ignoreFriend(QString requestChatId) {
    return asyncStatus("http.ignoreFriend", json({{"request_message_id", requestChatId}}));
}

QCoro::Task<RespStatus> deleteFriendRequest(QString requestChatId) {
    return asyncStatus("http.deleteFriendRequest", json({{"request_message_id", requestChatId}}));
}

QCoro::Task<RespData<QList<GroupSimpleInfo>>> getMyGroups() {
    return async<QList<GroupSimpleInfo>>("http.getMyGroups", {}, &records<GroupSimpleInfo>);
}

QCoro::Task<RespData<QString>> uploadAvatar(QString localFilePath) {
    return async<QString>(
        "http.uploadAvatar", json({{"local_file_path", localFilePath}}),
        [](const QJsonValue& v) {
            // The reply must be an object; the uploaded image's URL is its "cdn_url" field.
            return JsonRead::text(JsonRead::object(v).value(QLatin1String("cdn_url")));
        },
        30);
}

}  // namespace CoreApi::Http
