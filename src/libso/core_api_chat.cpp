/*
 * Exposes the core's message and group operations as asynchronous calls. Each function packs its
 * arguments into a compact JSON body, or sends a lone group id as raw text. It then hands the body
 * to asyncStatus, or to async with a reader for the reply data. Calls without a timeout argument
 * pass none, so the call layer's default applies. Only updateGroupInfo decides anything itself:
 * whether to call at all, and which fields to send.
 */
#include "libso/core_api_chat.h"

using namespace CoreApi::detail;

namespace CoreApi::Chat {

QCoro::Task<RespStatus> editMessage(QString chatId, QString clientMessageId, QString newText) {
    // The new content travels as JSON text inside the body, not as a nested object.
    return asyncStatus("chat.editMessage", json({{"chat_id", chatId},
                                                 {"client_message_id", clientMessageId},
                                                 {"new_content", json(QJsonObject{{"text", newText}})}}));
}

QCoro::Task<RespStatus> recallMessage(QString chatId, QString clientMessageId) {
    return asyncStatus("chat.recallMessage",
                       json({{"chat_id", chatId}, {"client_message_id", clientMessageId}}));
}

QCoro::Task<RespStatus> react(QString chatId, QString chatType, QString senderId, QString clientMessageId,
                              QString emoji, bool add) {
    // Adding and removing a reaction use one method; only "action" differs.
    return asyncStatus("chat.react", json({{"chat_id", chatId},
                                           {"chat_type", chatType},
                                           {"sender_id", senderId},
                                           {"client_message_id", clientMessageId},
                                           {"emoji", emoji},
                                           {"action", add ? "add" : "remove"}}));
}

QCoro::Task<RespStatus> deleteLocal(QList<MessageRef> messages) {
    // Each reference becomes an object with sender id and client message id; an empty list still
    // sends an empty "messages" array.
    QJsonArray refs;
    for (const auto& m : messages) {
        refs.append(QJsonObject{{"sender_id", m.senderId}, {"client_message_id", m.clientMessageId}});
    }
    return asyncStatus("chat.deleteLocal", json({{"messages", refs}}));
}

QCoro::Task<RespStatus> enterGroup(QString localGroupId) {
    // The group id is the whole argument text, not wrapped in JSON; leaveGroup and dismissGroup
    // send it the same way.
    return asyncStatus("chat.enterGroup", localGroupId);
}

QCoro::Task<RespData<qint64>> pullGroupMessagesBefore(QString localGroupId, qint64 beforeServerTs,
                                                      QString beforeUuid) {
    // The page size is fixed at 50 messages before the given timestamp and uuid; the reply data is
    // read as an integer.
    return async<qint64>("chat.pullGroupMessagesBefore",
                         json({{"local_group_id", localGroupId},
                               {"before_server_ts", beforeServerTs},
                               {"before_uuid", beforeUuid},
                               {"limit", 50}}),
                         kInt);
}

QCoro::Task<RespStatus> inviteMember(QString localGroupId, QString inviteeUserId) {
    return asyncStatus("chat.inviteMember",
                       json({{"local_group_id", localGroupId}, {"invitee_user_id", inviteeUserId}}));
}

QCoro::Task<RespStatus> leaveGroup(QString localGroupId) {
    return asyncStatus("chat.leaveGroup", localGroupId);
}

QCoro::Task<RespStatus> dismissGroup(QString localGroupId) {
    return asyncStatus("chat.dismissGroup", localGroupId);
}

QCoro::Task<RespStatus> updateGroupInfo(GroupInfoChange change) {
    // isEmpty() counts an empty groupName as no change, so a change holding only "" returns a
    // default RespStatus without calling the core.
    if (change.isEmpty()) {
        co_return RespStatus{};
    }
    // Only present fields are inserted, so an absent field differs from an empty one; avatar_url
    // and description may go out empty, group_name never does.
    QJsonObject body{{"local_group_id", change.localGroupId}};
    if (change.avatarUrl) {
        body.insert("avatar_url", *change.avatarUrl);
    }
    if (change.description) {
        body.insert("description", *change.description);
    }
    if (change.groupName && !change.groupName->isEmpty()) {
        body.insert("group_name", *change.groupName);
    }
    co_return co_await asyncStatus("chat.updateGroupInfo", json(body));
}

QCoro::Task<RespStatus> setGroupSlowMode(QString localGroupId, int intervalSeconds) {
    return asyncStatus("chat.setGroupSlowMode",
                       json({{"local_group_id", localGroupId}, {"interval_seconds", intervalSeconds}}));
}

QCoro::Task<RespStatus> promoteToAdmin(QString localGroupId, QString targetUserId) {
    // Admin changes wait 30 seconds, longer than the plain group calls above.
    return asyncStatus("chat.promoteToAdmin",
                       json({{"local_group_id", localGroupId}, {"target_user_id", targetUserId}}), 30);
}

QCoro::Task<RespStatus> revokeAdmin(QString localGroupId, QString targetUserId) {
    return asyncStatus("chat.revokeAdmin",
                       json({{"local_group_id", localGroupId}, {"target_user_id", targetUserId}}), 30);
}

QCoro::Task<RespData<QString>> createInviteLink(QString localGroupId, QString linkType, int expirySeconds) {
    // Waits 15 seconds; the reply data is read by the text reader.
    return async<QString>(
        "chat.createInviteLink",
        json({{"local_group_id", localGroupId}, {"link_type", linkType}, {"expiry_seconds", expirySeconds}}),
        kText, 15);
}

QCoro::Task<RespStatus> applyToJoinGroup(QString linkJson) {
    // The link goes as a string field holding its JSON text, not as a nested object.
    return asyncStatus("chat.applyToJoinGroup", json({{"link_json", linkJson}}), 30);
}

QCoro::Task<RespData<QJsonObject>> getInviteLinkInfo(QString linkJson) {
    return async<QJsonObject>("chat.getInviteLinkInfo", json({{"link_json", linkJson}}), kObject, 15);
}

QCoro::Task<RespData<QJsonArray>> getPendingJoinRequests(QString localGroupId) {
    // Every pending request must be a JSON object: objectList throws UnreadableReplyError for any
    // other item, including a whole number written with a fraction.
    return async<QJsonArray>("chat.getPendingJoinRequests", json({{"local_group_id", localGroupId}}),
                             kObjects, 15);
}

QCoro::Task<RespStatus> approveJoinRequest(QString localGroupId, qint64 requestId) {
    // Approve, reject and ignore all wait 20 seconds; ignore sends only the request id, with no
    // group.
    return asyncStatus("chat.approveJoinRequest",
                       json({{"local_group_id", localGroupId}, {"request_id", requestId}}), 20);
}

QCoro::Task<RespStatus> rejectJoinRequest(QString localGroupId, qint64 requestId) {
    return asyncStatus("chat.rejectJoinRequest",
                       json({{"local_group_id", localGroupId}, {"request_id", requestId}}), 20);
}

QCoro::Task<RespStatus> ignoreJoinRequest(qint64 requestId) {
    return asyncStatus("chat.ignoreJoinRequest", json({{"request_id", requestId}}), 20);
}

QCoro::Task<RespData<QJsonArray>> getMyGroupApplications() {
    // The arguments are an empty string because this call takes no parameters.
    return async<QJsonArray>("chat.getMyGroupApplications", {}, kObjects);
}

QCoro::Task<RespStatus> deleteMyGroupApplication(QString localGroupId) {
    return asyncStatus("chat.deleteMyGroupApplication", json({{"local_group_id", localGroupId}}));
}

QCoro::Task<RespStatus> batchDeleteMyGroupApplications(QStringList localGroupIds) {
    // The ids go as a JSON array of strings under "local_group_ids".
    return asyncStatus("chat.batchDeleteMyGroupApplications",
                       json({{"local_group_ids", list(localGroupIds)}}));
}

}  // namespace CoreApi::Chat
