#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <string>
#include <vector>

// Set to "1", the default STUN servers are turned off: a call then uses the local addresses and
// whatever the relay's configuration names. Tests, benchmarks and the smoke run with it, so that
// they reach no address outside the machine.
inline constexpr const char* kNoDefaultStunVariable = "CORVANE_NO_DEFAULT_STUN";

// The ICE servers a call starts from: two public STUN servers, each {"urls": address}; none while
// CORVANE_NO_DEFAULT_STUN is "1".
QJsonArray defaultIceServers();

// The ICE servers of the relay's configuration ("ice_servers"): a list of {"urls": text or list of
// texts, "username"?, "credential"?}. Only stun:, turn: and turns: addresses are kept, at most four
// servers; anything else is left out. The list replaces the defaults, an empty one too; without it
// (no such key, or not a list) the defaults stand.
QJsonArray iceServersFromConfig(const QJsonObject& config);

// The call engine's ICE agent takes one STUN server a call: the first STUN entry of the list it is
// given. The others stand by: a call whose candidates were all gathered without a server-reflexive
// one, although it had a STUN server, puts that server behind the others, so the next call asks the
// next one; a server that answers again comes back to its place.
class StunFallback {
public:
    // `servers` in the order the next call takes them: those that gave nothing last, the one that
    // failed longest ago first among them.
    QJsonArray order(const QJsonArray& servers) const;
    // A call on `servers` (as `order` gave them) is over with these local candidate lines, its
    // gathering complete or not (an unfinished one tells nothing).
    void callEnded(const QJsonArray& servers, const std::vector<std::string>& localCandidates,
                   bool gatheringComplete);

private:
    QStringList silent_;  // STUN addresses that gave no reflexive candidate, longest ago first
};
