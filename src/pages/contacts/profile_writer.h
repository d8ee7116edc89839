#pragma once

#include <QObject>

#include <functional>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"
#include "models/user.h"

// Writes the signed-in user's profile one change at a time. Each change is built from the current user
// at the moment its turn comes, so a save, an avatar upload and an avatar removal that overlap never
// overwrite one another with an older record. On success the current user is replaced and the profile
// screens are told (uiProfileUpdate).
class ProfileWriter : public QObject {
    Q_OBJECT

public:
    using Edit = std::function<User(const User& latest)>;
    using Sender = std::function<QCoro::Task<RespStatus>(User)>;

    // `send` defaults to "storage.http.updateMyProfile".
    explicit ProfileWriter(Sender send = {}, QObject* parent = nullptr);

    // Waits for the writes before it, then sends the edited record. Never throws: an error raised
    // around the call comes back as a failed reply with its text.
    QCoro::Task<RespStatus> write(Edit edit);
    bool busy() const { return _busy; }

    // The account's one writer: a change started on a screen still completes, in turn, after the
    // screen has closed.
    static ProfileWriter& shared();

Q_SIGNALS:
    void turnFree();

private:
    Sender _send;
    bool _busy = false;
};
