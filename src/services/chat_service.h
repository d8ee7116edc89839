#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Group invitations, one user at a time.
class ChatService {
public:
    // True when the core library accepted the invitation; never throws.
    static QCoro::Task<bool> inviteMember(QString localGroupId, QString inviteeUserId);
};
