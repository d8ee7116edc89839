#pragma once

#include <QString>

#include "services/calls/call_state_machine.h"

// What the call screen shows, without pixels.
namespace CallPageState {

// Two-digit minutes (not wrapped at an hour), a colon, two-digit seconds: 4503 reads "75:03".
QString elapsedText(qint64 seconds);
// "" idle, "Calling..." outgoing, "Incoming call" ringing, the elapsed time connected.
QString statusText(calls::CallState state, qint64 elapsedSeconds);
// The buttons in their row, by object name: two while ringing, else three (voice) or five (video).
QStringList buttonNames(calls::CallState state, bool isVideo);
// What the user is told when a call could not begin (the reason and detail the service gave).
QString failureText(const QString& reason, const QString& detail);

}  // namespace CallPageState
