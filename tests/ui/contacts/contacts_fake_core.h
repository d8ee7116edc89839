#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

#include "models/contact_select_data.h"
#include "models/friend_request.h"
#include "models/user_simple_info.h"
#include "shell_fake_core.h"

// The shell's fake core with the contact methods: friends and blocked users (paged and searched like
// the relay does), requests, user details, the selector's lists, profile writes and the prekey.
// Replies of asynchronous calls arrive in a later turn; a test may hold them and release them in any
// order, or make a method fail.
class ContactsFakeCore : public ShellFakeCore {
public:
    QList<UserSimpleInfo> friends;
    QList<UserSimpleInfo> blocked;
    QList<FriendRequest> requests;
    QHash<QString, QJsonObject> details;  // user id -> "user.getDetailInfo" data
    ContactSelectData selectData;
    QJsonObject prekeyInfo{{"public_key_hex", "AB12"}, {"create_time", 0}};
    QJsonObject rotateReply =
        QJsonObject{{"code", 0}, {"data", QJsonObject{{"public_key_hex", "CD34"}, {"create_time", 1}}}};
    // Address -> the title of the page's preview that "http.fetchLinkPreview" answers; any other
    // address has none (null, as the core answers a page without one).
    QHash<QString, QString> pageTitles;
    // method -> reply that replaces the normal answer (code and message).
    QHash<QString, QJsonObject> refusals;
    // Replies of these methods wait until released.
    QSet<QString> held;
    struct Pending {
        QString id;
        QString method;
        QJsonObject result;
    };
    QList<Pending> pending;

    ContactsFakeCore();
    QString callFuncAsync(const QString& method, const QString& arguments) override;
    // Delivers the held reply at `index` of pending.
    void release(int index);
    QList<Call> calls(const QString& method) const;

    static std::shared_ptr<ContactsFakeCore> install();

private:
    QJsonObject asyncAnswer(const QString& method, const QString& arguments);
    QJsonObject syncAnswer(const QString& method, const QString& arguments);
};

UserSimpleInfo friendInfo(const QString& id, const QString& nickname, const QString& remark = {});
QList<UserSimpleInfo> numberedUsers(int count, const QString& prefix = QStringLiteral("u"));
QJsonObject detailData(const QString& id, const QString& nickname, int relationship,
                       const QString& remark = {});
