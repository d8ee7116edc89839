/*
 * Fake core backend for the call service tests. backend() fills each CallBackend callback with a
 * lambda that records every signal, busy reply and call log as one line in `sent`, and every
 * incoming ring in `notified`. The lambdas take the relationship, the clock and the call id from
 * the struct's fields, which tests change between steps. The lambdas capture this, so a FakeCore
 * must outlive any service built from its backend.
 */
#pragma once

#include <QStringList>
#include <QTimer>

#include <optional>

#include <qcoro/qcorotask.h>

#include "services/calls/call_service.h"

namespace calls_testing {

inline constexpr const char* kId = "0190a5d4-1c2b-7a3e-8f00-000000000001";
inline constexpr const char* kOther = "0190a5d4-1c2b-7a3e-8f00-000000000002";

// The core as the service sees it: every signal and log entry in one line each.
struct FakeCore {
    QStringList sent;
    QStringList notified;  // incoming-call notifications
    // The relationship answered for every peer. Tests replace it to get a refusal or an unreadable
    // friendship.
    calls::RelationshipReply relationship{0, 1, true};
    std::optional<QString> offerRefusal;  // the core's text when it refuses to send our offer
    qint64 now = 0;

    CallBackend backend() {
        CallBackend b;
        b.relationship = [this](QString) -> QCoro::Task<calls::RelationshipReply> { co_return relationship; };
        b.sendSignal = [this](const calls::CallEffect& e) {
            sent.append(QStringLiteral("signal %1 %2 %3 %4")
                            .arg(QString::fromStdString(e.type), QString::fromStdString(e.peerId),
                                 QString::fromStdString(e.mediaType), QString::fromStdString(e.payload)));
        };
        // The offer, refused (after the turn, as the core's reply comes) when `offerRefusal` is set.
        b.sendOffer = [this, send = b.sendSignal](const calls::CallEffect& e,
                                                  std::function<void(QString)> refused) {
            send(e);
            if (offerRefusal) {
                QTimer::singleShot(0, [refused, why = *offerRefusal] { refused(why); });
            }
        };
        b.sendBusy = [this](QString id, QString caller) {
            // kOther prints as B, so tests can match the busy line without the long id.
            sent.append(QStringLiteral("busy %1 %2").arg(id == kOther ? "B" : id, caller));
        };
        b.logCall = [this](QString chat, QString type, QString media, int seconds) {
            // The line is type, chat, media and seconds, for example "log ended bob video 125".
            sent.append(QStringLiteral("log %1 %2 %3 %4").arg(type, chat, media).arg(seconds));
        };
        b.logBusy = [this](QString chat, QString media) {
            sent.append(QStringLiteral("log busy %1 %2").arg(chat, media));
        };
        // Only bob has a display name, Bob. Any other id is shown as itself.
        b.displayName = [](QString id) { return id == "bob" ? QStringLiteral("Bob") : id; };
        b.notifyIncoming = [this](QString peer, QString name, QString media) {
            notified.append(QStringLiteral("%1 %2 %3").arg(peer, name, media));
        };
        b.iceServers = []() -> QCoro::Task<QJsonArray> { co_return QJsonArray(); };
        // Every call gets the same id, kId, so the tests' events can name it.
        b.newCallId = [] { return QString::fromLatin1(kId); };
        b.nowMs = [this] { return now; };
        return b;
    }
};

}  // namespace calls_testing
