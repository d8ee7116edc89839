#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace corvane::core {

// Calls travel as sealed, signed envelopes of this kind between the two parties.
inline constexpr const char* kCallEnvelopeKind = "call";

// Bounds on what a signal may carry: a session description, one candidate, nothing else.
constexpr size_t kMaxSdpBytes = 32 * 1024;
constexpr size_t kMaxCandidateBytes = 2 * 1024;
// An offer older than this is a call nobody can answer any more.
constexpr int64_t kOfferLifetimeMs = 60'000;
// An offer nobody replied to ends on the caller's side after this long.
constexpr int64_t kNoReplyMs = 65'000;
// The longest duration a log entry may claim: a week.
constexpr int64_t kMaxDurationSeconds = 7 * 86'400;

// One step of a call: "offer", "answer", "ice", "hangup", "reject" or "busy".
struct CallSignal {
    std::string type;
    std::string callId;
    std::string peerId;  // the other party (the callee of the client's body)
    std::string payload;
    std::string mediaType;  // "audio" or "video"; empty only in "busy"
};

// A call as this account knows it: who the other party is and who placed it.
struct CallTrack {
    std::string callId;
    std::string peerId;
    std::string callerId;
    std::string mediaType;
    int64_t offeredAt = 0;
    std::string state;  // "offered", "answered" or "ended"
};

// A version-7 UUID in its standard text form (lower-case hex).
bool isCallId(std::string_view text);

// The client's "call.signal" body. Throws MethodError (bad request) naming what is wrong; the caller
// id the client sends is ignored, since the sender is always the signed-in account.
CallSignal readClientSignal(const nlohmann::json& body);
// The same rules for what a peer sent (without the peer id, which is the envelope's sender). Throws
// PeerInputError.
CallSignal readPeerSignal(const nlohmann::json& object);

// The calls this account took part in, in its own database.
class CallTracks {
public:
    explicit CallTracks(Database& accountDb);

    std::optional<CallTrack> find(const std::string& callId);
    // The newest call with `peerId`.
    std::optional<CallTrack> latestWith(const std::string& peerId);
    // Kept as it is when the call is already known.
    void add(const CallTrack& track);
    void setState(const std::string& callId, const std::string& state);
    struct Unanswered {
        std::vector<CallTrack> taken;          // each now marked ended
        std::optional<int64_t> oldestWaiting;  // when the oldest offer left waiting was made
    };
    // Outgoing offers of `callerId` with no reply since before `cutoffMs`, and the oldest of those
    // still within their time.
    Unanswered takeUnanswered(const std::string& callerId, int64_t cutoffMs);

private:
    Database& db_;
};

// The text of a call's duration: two-digit minutes (not wrapped at an hour) and seconds.
std::string formatCallDuration(int64_t seconds);

}  // namespace corvane::core
