#pragma once

#include <QJsonArray>
#include <QJsonObject>

// The ICE servers of the relay's configuration ("ice_servers"): a list of {"urls": text or list of
// texts, "username"?, "credential"?}. Only stun:, turn: and turns: addresses are kept, at most four
// servers; anything else is left out. There is no default server: without the relay's word, calls
// use the local addresses only.
QJsonArray iceServersFromConfig(const QJsonObject& config);
