/*
 * Turns the call's state, elapsed time and failure reasons into the strings and button names the
 * call screen shows, with no widgets involved. Each function maps only its arguments and the
 * current localization to text, so the screen can recompute them on every service change or timer
 * tick.
 */
#include "pages/calls/call_page_state.h"

#include <QStringList>

#include "l10n/current_localizations.h"

namespace CallPageState {

QString elapsedText(qint64 seconds) {
    // A negative count is clamped, so the screen shows "00:00" rather than a minus sign.
    if (seconds < 0) {
        seconds = 0;
    }
    // Minutes are not taken modulo 60: 3725 seconds is 62 minutes and 5 seconds, "62:05". The
    // field width of 2 only pads, so 6000 seconds reads "100:00".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString statusText(calls::CallState state, qint64 elapsedSeconds) {
    switch (state) {
        case calls::CallState::idle:
            return QString();
        case calls::CallState::outgoing:
            return l10n().calling();
        case calls::CallState::incoming:
            return l10n().incomingCall();
        case calls::CallState::connected:
            return elapsedText(elapsedSeconds);
    }
    // Reached only for a value outside the listed states.
    return QString();
}

QStringList buttonNames(calls::CallState state, bool isVideo) {
    // Ringing replaces the whole row with decline and accept; every other state, idle and outgoing
    // included, gets the in-call row.
    if (state == calls::CallState::incoming) {
        return {QStringLiteral("callDecline"), QStringLiteral("callAccept")};
    }
    QStringList names{QStringLiteral("callMute")};
    if (isVideo) {
        names << QStringLiteral("callCamera");
    }
    names << QStringLiteral("callSpeaker");
    if (isVideo) {
        names << QStringLiteral("callSwitchCamera");
    }
    names << QStringLiteral("callHangUp");
    return names;
}

QString failureText(const QString& reason, const QString& detail) {
    const AppLocalizations& l = l10n();
    // A missing microphone has its own message and is not wrapped in the "could not start"
    // sentence.
    if (reason == QLatin1String(calls::kNoMicrophone)) {
        return l.callNoMicrophone();
    }
    // The client's own reasons in the user's words; only the engine's or the core's detail is theirs.
    const std::pair<const char*, QString> known[] = {
        {calls::kMediaUnavailable, l.callMediaUnavailable()},
        {calls::kFriendshipUnchecked, l.callFriendshipUnchecked()},
        {calls::kRemoteOfferRefused, l.callRemoteOfferRefused()},
        {calls::kRemoteAnswerRefused, l.callRemoteAnswerRefused()},
    };
    for (const auto& [code, text] : known) {
        if (reason == QLatin1String(code)) {
            return l.callCouldNotStart(text);
        }
    }
    // Any other reason, an empty one included, shows the service's detail as given inside the
    // generic sentence.
    return l.callCouldNotStart(detail);
}

}  // namespace CallPageState
