#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Account;
class Relay;

// One entry of a group's log as the relay holds it.
struct GroupEntry {
    int64_t id = 0;
    std::string serverGroupId;
    std::string senderId;  // empty for the relay's own hints
    int64_t epoch = 0;
    std::string kind;  // "message", "system", "recall", "react"; "poll_update" from the relay
    std::vector<uint8_t> body;
    int64_t createdAt = 0;
};

// What came out of a sealed entry.
struct OpenedEntry {
    nlohmann::json payload;
    std::string signature;    // base64 of the sender's signature
    std::string fingerprint;  // the signature's digest as the details sheet shows it
};

// A group's log: one row per message, sealed once with XChaCha20-Poly1305 under the group's current
// epoch key and signed inside by its sender. Each epoch key is sealed to the prekey of every member
// joined when it was made, so a member opens exactly the entries of its own membership; a join,
// leave or removal makes the next sender start a new epoch for the joined set. A new epoch is set by
// compare-and-set on the group's epoch and membership version: of two racing rotations one wins and
// the other sends under the winner's epoch; an entry under a stale epoch is refused.
class GroupLog {
public:
    GroupLog(Relay& relay, Account& account, int64_t nowMs);

    struct Posted {
        int64_t id = 0;
        int64_t time = 0;  // the log's time, never earlier than the group's previous entry
    };
    // Appends `payload` from the account. `insideTx` runs inside the append's transaction, after the
    // group rules let the sender in (membership, an active group and, when `slowModed`, slow mode).
    Posted append(const std::string& serverGroupId, const std::string& kind, nlohmann::json payload,
                  bool slowModed, const std::function<void()>& insideTx = {});
    // A hint from the relay itself, sealed by nobody and naming nobody: receivers only re-read what it
    // points to from the relay.
    static Posted appendHint(Relay& relay, int64_t nowMs, const std::string& serverGroupId,
                             const std::string& kind, const nlohmann::json& hint);

    // Entries with from < id <= to (to 0: no bound), oldest first.
    std::vector<GroupEntry> entries(const std::string& serverGroupId, int64_t fromId, int64_t toId,
                                    int limit);
    // Up to `limit` entries of the kinds that make messages ("message", "system") with
    // from < id < before, newest first.
    std::vector<GroupEntry> messagesBefore(const std::string& serverGroupId, int64_t fromId, int64_t beforeId,
                                           int limit);
    int64_t lastId(const std::string& serverGroupId);

    // Opens a sealed entry; nothing when the account holds no key of its epoch, it was changed, its
    // signature is not its sender's, or the sender was not a member of that epoch.
    std::optional<OpenedEntry> open(const GroupEntry& entry);

    // Starts a new epoch for the joined members when the current one is out of date; true when it did.
    bool rotateIfStale(const std::string& serverGroupId);

private:
    using Key = std::array<uint8_t, 32>;
    struct State {
        int64_t epoch = 0;
        int64_t memberVersion = 0;
        int64_t epochMemberVersion = -1;
        bool stale() const { return epoch == 0 || epochMemberVersion != memberVersion; }
    };
    struct Rotation {
        Key key{};
        int64_t memberVersion = 0;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> sealed;  // member, sealed key
    };
    State state(const std::string& serverGroupId);
    std::optional<Rotation> prepareRotation(const std::string& serverGroupId, const State& seen);
    // Writes a prepared rotation if nobody changed the epoch or the members since; false otherwise.
    bool commitRotation(const std::string& serverGroupId, const State& seen, const Rotation& rotation);
    std::optional<Key> epochKey(const std::string& serverGroupId, int64_t epoch);
    bool memberOfEpoch(const std::string& serverGroupId, int64_t epoch, const std::string& userId);

    Relay& relay_;
    Account& account_;
    int64_t now_;
    std::map<std::pair<std::string, int64_t>, std::optional<Key>> keys_;
};

}  // namespace corvane::core
