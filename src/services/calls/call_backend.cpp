/*
 * Builds the production CallBackend by filling each function slot with a lambda that reaches the
 * core library's call, user and HTTP APIs or the platform's sound, haptics and notifications. It
 * also makes version-7 call ids and supplies a monotonic clock. Replies to signals, busy notices
 * and call log entries are dropped through ignoreReply. The offer instead runs detached so that a
 * refusal can be reported back. Lookups that fail (relationship, display name, ICE servers) fall
 * back to a default instead of throwing.
 */
#include "services/calls/call_backend.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>

#include "l10n/current_localizations.h"
#include "libso/bridge_error.h"
#include "libso/core_api_calls.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/handler_async.h"
#include "libso/kv_accessors.h"
#include "platform/alert_sound.h"
#include "platform/haptics.h"
#include "services/calls/ice_servers.h"
#include "services/detached.h"
#include "services/notification_service.h"

namespace {

// The timer starts on the first call, through static initialisation, so values count milliseconds
// since then rather than since the epoch. Changes to the wall clock do not move them.
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Handlers are attached for both the value and a thrown std::exception, so a failing reply is
// swallowed rather than left unhandled.
template <typename T>
void ignoreReply(QCoro::Task<T> task) {
    // Replies to signals and log entries are not read; the task runs to its end on its own.
    auto chained = task.then([](T) {}, [](const std::exception&) {});
    Q_UNUSED(chained);
}

}  // namespace

CallBackend CallBackend::fromCore() {
    CallBackend b;
    // A BridgeError becomes code 0 with no data and false as the last field, marking a reply that
    // could not be read rather than one that was.
    b.relationship = [](QString peerId) -> QCoro::Task<calls::RelationshipReply> {
        try {
            const auto reply = co_await CoreApi::Call::relationshipStatus(peerId);
            co_return calls::RelationshipReply{reply.code, reply.data, true};
        } catch (const BridgeError&) {
            co_return calls::RelationshipReply{0, std::nullopt, false};  // a code or data not an integer
        }
    };
    b.sendSignal = [](const calls::CallEffect& e) {
        ignoreReply(CoreApi::Call::signal(QString::fromStdString(e.type), QString::fromStdString(e.callId),
                                          QString::fromStdString(e.peerId), QString::fromStdString(e.payload),
                                          QString::fromStdString(e.mediaType)));
    };
    // The coroutine takes its values as parameters, which are stored in its frame, instead of
    // reading `e`. That is needed because `e` is a reference that does not outlive this call while
    // the coroutine keeps running.
    b.sendOffer = [](const calls::CallEffect& e, std::function<void(QString)> refused) {
        runDetached(
            [](QString callId, QString peerId, QString sdp, QString mediaType,
               std::function<void(QString)> refused) -> QCoro::Task<> {
                const RespStatus reply =
                    co_await CoreApi::Call::signal(QStringLiteral("offer"), callId, peerId, sdp, mediaType);
                // A time-out or a call that never reached the core is no refusal: the no-answer
                // timer ends such a call.
                if (!reply.ok() && reply.code != HandlerAsync::kClientFailureCode) {
                    // An empty message falls back to the code, so a refusal with code 403 and no
                    // text reports "403".
                    refused(reply.message.isEmpty() ? QString::number(reply.code) : reply.message);
                }
            }(QString::fromStdString(e.callId), QString::fromStdString(e.peerId),
                                                     QString::fromStdString(e.payload),
                                                     QString::fromStdString(e.mediaType), std::move(refused)),
            "calls: the offer");
    };
    b.sendBusy = [](QString callId, QString callerId) {
        ignoreReply(CoreApi::Call::signalBusy(callId, callerId));
    };
    b.logCall = [](QString chatId, QString type, QString mediaType, int seconds) {
        ignoreReply(CoreApi::Call::systemMessage(chatId, type, mediaType, seconds));
    };
    b.logBusy = [](QString chatId, QString mediaType) {
        ignoreReply(CoreApi::Call::systemMessageBusy(chatId, mediaType));
    };
    // This runs synchronously. A nonzero code, missing data, an empty name or any std::exception
    // all return the id unchanged.
    b.displayName = [](QString userId) {
        try {
            const auto reply = CoreApi::User::getDisplayName(userId);
            if (reply.code == 0 && reply.data && !reply.data->isEmpty()) {
                return *reply.data;
            }
        } catch (const std::exception&) {
        }
        return userId;
    };
    // The two settings are checked separately, so the ringtone and the vibration can each play
    // alone, together or not at all.
    b.playAlert = [] {
        if (getCallRingtone()) {
            AlertSound::instance().ring();
        }
        if (getCallVibration()) {
            Haptics::current().impact(HapticImpact::Heavy);
        }
    };
    b.stopAlert = [] { AlertSound::instance().stop(); };
    b.notifyIncoming = [](QString peerId, QString callerName, QString mediaType) {
        // While the window is active no notification is shown.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
            return;
        }
        const auto& t = l10n();
        const QString kind =
            mediaType == QLatin1String("video") ? t.incomingVideoCall() : t.incomingVoiceCall();
        // The title joins the generic incoming-call text and the voice or video kind with a middle
        // dot.
        runDetached(NotificationService::show(QStringLiteral("%1 · %2").arg(t.incomingCall(), kind), peerId,
                                              QStringLiteral("P"), callerName),
                    "calls: the incoming-call notification");
    };
    // A nonzero code, missing data or an exception from the configuration request all lead to the
    // default servers.
    b.iceServers = []() -> QCoro::Task<QJsonArray> {
        try {
            const auto reply = co_await CoreApi::Http::appConfig();
            if (reply.code == 0 && reply.data) {
                co_return iceServersFromConfig(*reply.data);
            }
        } catch (const std::exception&) {
        }
        co_return defaultIceServers();
    };
    b.newCallId = [] { return newVersion7CallId(); };
    b.nowMs = [] { return monotonicMs(); };
    return b;
}

// Bytes 0 to 5 hold the millisecond time, most significant first: for i = 0 the shift is 40,
// taking the top byte of the 48 bits.
QString newVersion7CallId() {
    // 48 bits of Unix milliseconds, the version, 74 random bits and the variant.
    quint8 b[16];
    const quint64 ms = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    for (int i = 0; i < 6; ++i) {
        b[i] = static_cast<quint8>(ms >> (40 - 8 * i));
    }
    // Bytes 6 to 15 are filled at random. The next two lines then keep the low 4 bits of byte 6
    // under version 7, and the low 6 bits of byte 8 under variant bits 10. With 8 fully random
    // bytes, that gives 4 + 64 + 6 = 74 random bits.
    QRandomGenerator::system()->generate(b + 6, b + 16);
    b[6] = static_cast<quint8>(0x70 | (b[6] & 0x0F));
    b[8] = static_cast<quint8>(0x80 | (b[8] & 0x3F));
    // The 32 hex digits are grouped 8-4-4-4-12 with dashes.
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), 16).toHex());
    return hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
           hex.mid(20);
}
