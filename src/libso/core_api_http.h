#pragma once

#include "libso/core_api_call.h"
#include "models/group_simple_info.h"
#include "models/link_preview.h"
#include "models/user.h"

// Server requests ("http.").
namespace CoreApi::Http {

QCoro::Task<RespData<QJsonObject>> appConfig();
QCoro::Task<RespData<QJsonArray>> topNews();
// The preview object, or no data when the page has none.
QCoro::Task<RespData<LinkPreview>> fetchLinkPreview(QString url);
// Not read; the caller reloads the profiles afterwards.
QCoro::Task<RespStatus> checkUserUpdated(QStringList userIds);
// The same request, reading the reply: the ids among `userIds` whose details changed (30 s).
QCoro::Task<RespData<QStringList>> changedUsers(QStringList userIds);
// The found users; an absent "users" is an empty list.
QCoro::Task<RespData<QList<::User>>> searchUser(QString searchText);
QCoro::Task<RespStatus> addFriend(QString userId, QString greeting);
QCoro::Task<RespStatus> acceptFriend(QString requestChatId);
QCoro::Task<RespStatus> rejectFriend(QString requestChatId);
QCoro::Task<RespStatus> ignoreFriend(QString requestChatId);
QCoro::Task<RespStatus> deleteFriendRequest(QString requestChatId);
QCoro::Task<RespData<QList<GroupSimpleInfo>>> getMyGroups();
// The uploaded image's address ("cdn_url").
QCoro::Task<RespData<QString>> uploadAvatar(QString localFilePath);

}  // namespace CoreApi::Http
