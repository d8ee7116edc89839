/*
 * Validates call signals from the client's request body and from a peer's opened envelope against
 * the same rules, and keeps this account's record of calls in a call_tracks table. Both readers
 * build a CallSignal and pass it to fault, which checks the type, call id, payload size and media
 * type, and fills in the default media type. The CallTracks constructor creates the table and its
 * index, so it must run before any query. takeUnanswered reads one caller's offered calls first,
 * then marks the expired ones ended through setState.
 */
#include "calls/call_rules.h"

#include <cstdio>

#include "crypto/peer_json.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// Upper-case hex digits are rejected, so a call id has a single text form.
bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isSignalType(const std::string& type) {
    return type == "offer" || type == "answer" || type == "ice" || type == "hangup" || type == "reject" ||
           type == "busy";
}

// The payload a signal of `type` may carry; 0: it must be empty.
size_t payloadLimit(const std::string& type) {
    if (type == "offer" || type == "answer") {
        return kMaxSdpBytes;
    }
    // hangup, reject and busy get 0, so any payload on them is refused.
    return type == "ice" ? kMaxCandidateBytes : 0;
}

// Checks what both readers share; returns the fault or the empty text.
std::string fault(CallSignal& s) {
    if (!isSignalType(s.type)) {
        return "unknown signal type";
    }
    if (!isCallId(s.callId)) {
        return "call_id is not a call id";
    }
    const size_t limit = payloadLimit(s.type);
    if (s.payload.size() > limit) {
        return limit == 0 ? "payload must be empty" : "payload too large";
    }
    if ((s.type == "offer" || s.type == "answer" || s.type == "ice") && s.payload.empty()) {
        return "payload missing";
    }
    // Example: an offer with no media_type leaves here as "audio", while a busy signal has
    // whatever media type was sent cleared.
    if (s.type == "busy") {
        s.mediaType.clear();
    } else if (s.mediaType.empty()) {
        s.mediaType = "audio";
    } else if (s.mediaType != "audio" && s.mediaType != "video") {
        return "unknown media_type";
    }
    return {};
}

// A missing key and a JSON null both read as empty text, which the later checks then report as
// missing; a number, object or other non-string throws instead.
std::string textField(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw MethodError(kCodeBadRequest, std::string(key) + " must be a text");
    }
    return it->get<std::string>();
}

CallTrack rowToTrack(Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.text(5)};
}

constexpr const char* kCallColumns = "call_id, peer_id, caller_id, media_type, offered_at, state";

}  // namespace

// Example: "0190f3a2-7b1c-7d4e-8f00-123456789abc" passes, because position 14 is '7' and position
// 19 is '8'; the same id with 'c' at position 19 fails.
bool isCallId(std::string_view t) {
    if (t.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !isLowerHex(t[i])) {
            return false;
        }
    }
    // Version 7 and the standard variant.
    return t[14] == '7' && (t[19] == '8' || t[19] == '9' || t[19] == 'a' || t[19] == 'b');
}

CallSignal readClientSignal(const nlohmann::json& body) {
    if (!body.is_object()) {
        throw MethodError(kCodeBadRequest, "the body must be an object");
    }
    // peerId is filled from callee_id; the body's caller id is never read.
    CallSignal s{textField(body, "type"), textField(body, "call_id"), textField(body, "callee_id"),
                 textField(body, "payload"), textField(body, "media_type")};
    if (s.peerId.empty()) {
        throw MethodError(kCodeBadRequest, "callee_id missing");
    }
    // fault may rewrite mediaType, so s is returned only after fault has run.
    if (const auto f = fault(s); !f.empty()) {
        throw MethodError(kCodeBadRequest, f);
    }
    return s;
}

CallSignal readPeerSignal(const nlohmann::json& object) {
    // peerId stays empty because no field of the object fills it.
    CallSignal s{peerText(object, "type", 16),
                 peerText(object, "call_id", 64),
                 {},
                 peerOptionalText(object, "payload", kMaxSdpBytes),
                 peerOptionalText(object, "media_type", 16)};
    if (const auto f = fault(s); !f.empty()) {
        throw PeerInputError(f);
    }
    return s;
}

CallTracks::CallTracks(Database& accountDb) : db_(accountDb) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto callsHeld = db_.lock();
    // The statements use IF NOT EXISTS, so running them again leaves existing tables and rows as
    // they are.
    if (db_.firstUse("calls")) {
        db_.exec(
            "CREATE TABLE IF NOT EXISTS call_tracks ("
            " call_id TEXT PRIMARY KEY,"
            " peer_id TEXT NOT NULL,"
            " caller_id TEXT NOT NULL,"
            " media_type TEXT NOT NULL,"
            " offered_at INTEGER NOT NULL,"
            " state TEXT NOT NULL);"
            "CREATE INDEX IF NOT EXISTS call_tracks_by_peer ON call_tracks (peer_id, offered_at);");
    }
}

std::optional<CallTrack> CallTracks::find(const std::string& callId) {
    Statement st(db_, std::string("SELECT ") + kCallColumns + " FROM call_tracks WHERE call_id = ?1");
    st.bind(1, callId);
    if (!st.step()) {
        return std::nullopt;
    }
    return rowToTrack(st);
}

std::optional<CallTrack> CallTracks::latestWith(const std::string& peerId) {
    // rowid DESC decides between calls offered in the same millisecond, picking the one inserted
    // last.
    Statement st(db_,
                 std::string("SELECT ") + kCallColumns +
                     " FROM call_tracks WHERE peer_id = ?1 ORDER BY offered_at DESC, rowid DESC LIMIT 1");
    st.bind(1, peerId);
    if (!st.step()) {
        return std::nullopt;
    }
    return rowToTrack(st);
}

void CallTracks::add(const CallTrack& t) {
    // INSERT OR IGNORE leaves an existing row with the same call_id untouched, including its
    // state.
    Statement st(
        db_,
        "INSERT OR IGNORE INTO call_tracks (call_id, peer_id, caller_id, media_type, offered_at, state)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, t.callId).bind(2, t.peerId).bind(3, t.callerId).bind(4, t.mediaType).bind(5, t.offeredAt);
    st.bind(6, t.state).run();
}

void CallTracks::setState(const std::string& callId, const std::string& state) {
    // An unknown call id matches no row, so nothing changes.
    Statement st(db_, "UPDATE call_tracks SET state = ?2 WHERE call_id = ?1");
    st.bind(1, callId).bind(2, state).run();
}

CallTracks::Unanswered CallTracks::takeUnanswered(const std::string& callerId, int64_t cutoffMs) {
    Unanswered out;
    {
        // The SELECT statement is closed at the end of this block, before setState runs its
        // UPDATEs on the same table.
        Statement st(db_, std::string("SELECT ") + kCallColumns +
                              " FROM call_tracks WHERE caller_id = ?1 AND state = 'offered'");
        st.bind(1, callerId);
        while (st.step()) {
            auto t = rowToTrack(st);
            // Example with cutoff 10000: an offer made at 9000 is taken, and offers at 12000 and
            // 11000 wait, giving oldestWaiting 11000; an offer made at exactly 10000 also waits.
            if (t.offeredAt < cutoffMs) {
                out.taken.push_back(std::move(t));
            } else if (!out.oldestWaiting || t.offeredAt < *out.oldestWaiting) {
                out.oldestWaiting = t.offeredAt;
            }
        }
    }
    for (const auto& t : out.taken) {
        setState(t.callId, "ended");
    }
    return out;
}

std::string formatCallDuration(int64_t seconds) {
    // Negative input reads as 00:00.
    if (seconds < 0) {
        seconds = 0;
    }
    char text[32];
    // Minutes are not wrapped, so 3725 seconds gives "62:05".
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace corvane::core
