/*
 * Makes profile writes one at a time. Each write waits on turnFree until no other write is busy,
 * and only then builds its record from CurrentUser. It sends the record through _send and, on
 * success, stores it and raises uiProfileUpdate. shared keeps one function-static writer.
 */
#include "pages/contacts/profile_writer.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "common/event_bus.h"
#include "common/global_event_type.h"
#include "libso/core_api_storage.h"
#include "pages/shell/shell_services.h"
#include "services/service_texts.h"

ProfileWriter::ProfileWriter(Sender send, QObject* parent) : QObject(parent), _send(std::move(send)) {
    if (!_send) {
        _send = [](User user) { return CoreApi::StorageHttp::updateMyProfile(std::move(user)); };
    }
}

QCoro::Task<RespStatus> ProfileWriter::write(Edit edit) {
    QPointer<ProfileWriter> self(this);
    // A loop rather than one wait: every waiter resumes on the same turnFree, the first sets
    // _busy, and the rest see it and wait again.
    while (!self.isNull() && _busy) {
        co_await qCoro(this, &ProfileWriter::turnFree);
    }
    RespStatus reply;
    // The writer was destroyed while waiting, so the caller gets a failed reply with code -1.
    if (self.isNull()) {
        reply.code = -1;
        co_return reply;
    }
    _busy = true;
    const User updated = edit(CurrentUser::get());
    try {
        reply = co_await _send(updated);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (reply.ok()) {
        CurrentUser::set(updated);
        emitGlobalEvent(GlobalEventType::uiProfileUpdate);
    }
    if (!self.isNull()) {
        _busy = false;
        Q_EMIT turnFree();
    }
    co_return reply;
}

ProfileWriter& ProfileWriter::shared() {
    static ProfileWriter writer;
    return writer;
}
