#pragma once

#include <QJsonArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "services/calls/call_state_machine.h"

// What the call service asks of the core and the platform; the defaults reach the core through the
// typed catalogue, tests put fakes in their place. Replies to signals and log entries are not read,
// but for the core's refusal of an offer.
struct CallBackend {
    std::function<QCoro::Task<calls::RelationshipReply>(QString peerId)> relationship;
    std::function<void(const calls::CallEffect& signal)> sendSignal;
    // Our offer, like sendSignal, but the core's refusal to send it (its text) reaches `refused`; a
    // time-out does not. Where it is not set, the offer goes through sendSignal.
    std::function<void(const calls::CallEffect& offer, std::function<void(QString why)> refused)> sendOffer;
    std::function<void(QString callId, QString callerId)> sendBusy;
    std::function<void(QString chatId, QString type, QString mediaType, int durationSeconds)> logCall;
    std::function<void(QString chatId, QString mediaType)> logBusy;
    // The peer's display name; the id itself when it cannot be had.
    std::function<QString(QString userId)> displayName;
    // The incoming-call alert: the ringtone and haptic as the account's settings say.
    std::function<void()> playAlert;
    // A call starts ringing: a desktop notification with the caller's name, when the window is not
    // in front (the banner covers the rest).
    std::function<void(QString peerId, QString callerName, QString mediaType)> notifyIncoming;
    // The ring ends (the call was answered, declined or is over).
    std::function<void()> stopAlert;
    // The call's ICE servers: the relay's ("ice_servers" of the application configuration) in place
    // of the default STUN servers (see ice_servers.h).
    std::function<QCoro::Task<QJsonArray>()> iceServers;
    // A fresh version-7 UUID.
    std::function<QString()> newCallId;
    // Monotonic milliseconds.
    std::function<qint64()> nowMs;

    static CallBackend fromCore();
};

// A fresh version-7 UUID in its standard text form.
QString newVersion7CallId();
