/*
 * Sends the group and the invitee as compact JSON to the core library's chat.inviteMember method
 * through the service host. The reply is turned into a yes or no, and the code of a refusal is
 * logged at debug level.
 */
#include "services/chat_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "services/service_host.h"

Q_LOGGING_CATEGORY(lcChatService, "corvane.chat")

QCoro::Task<bool> ChatService::inviteMember(QString localGroupId, QString inviteeUserId) {
    const QJsonObject body{{QStringLiteral("local_group_id"), localGroupId},
                           {QStringLiteral("invitee_user_id"), inviteeUserId}};
    const CoreReply reply = co_await ServiceHost::instance().call(
        QStringLiteral("chat.inviteMember"),
        QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (!reply.ok()) {
        qCDebug(lcChatService) << "invitation refused, code" << reply.code;
    }
    co_return reply.ok();
}
