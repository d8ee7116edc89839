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
// The ids whose stored profile changed since last asked.
QCoro::Task<RespData<QStringList>> checkUserUpdated(QStringList userIds);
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
