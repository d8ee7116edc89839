#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "groups/group_log.h"
#include "groups/group_rules.h"
#include "groups/group_store.h"
#include "groups/group_system.h"

namespace corvane::core {

class Account;
class Context;
class Messenger;
class Relay;

// The open account's side of its groups: brings the local copy (info, members, messages) up to date
// with the relay, reads the group logs past its cursors within its own membership, sends into the log
// and writes the system messages of the steps it takes. Pushes groupLoadFromDB and
// groupMemberLoadFromDB with the local id whenever the local copy changed.
class GroupSync {
public:
    GroupSync(Context& context, std::shared_ptr<Account> account);
    ~GroupSync();

    GroupStore& store() { return store_; }
    GroupRules& rules() { return rules_; }
    GroupLog& log() { return log_; }
    Relay& relay() { return *relay_; }
    const std::string& me() const;
    NamedUser named(const std::string& userId);

    // Reads the group's state from the relay into the local copy; the local group.
    LocalGroup refresh(const std::string& serverGroupId);
    // Reads every log entry of the account's membership past its cursor; returns how many.
    size_t catchUp(const std::string& serverGroupId);
    // One round of the mailbox poller: groups with new entries, new memberships and changed ones.
    void pollRound();
    // Older messages of the current membership before the log entry `beforeId` (0: the newest);
    // returns how many were newly stored.
    int pullBefore(const LocalGroup& group, int64_t beforeId, int limit);

    // Refused when the account may not send into the group now (membership, slow mode).
    void checkCanSend(const std::string& localGroupId);
    // Posts a message payload into the group's log.
    GroupLog::Posted postMessage(const std::string& localGroupId, const std::string& kind,
                                 nlohmann::json payload, bool slowModed,
                                 const std::function<void()>& insideTx = {});
    // Posts a system message; inside the caller's relay transaction when it holds one.
    void postSystem(const std::string& serverGroupId, const SystemNote& note);

private:
    void apply(const LocalGroup& group, const GroupEntry& entry, bool historical, bool* stored);
    Messenger& messenger();

    Context& context_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<Relay> relay_;
    GroupRules rules_;
    GroupLog log_;
    GroupStore store_;
    std::unique_ptr<Messenger> messenger_;
};

}  // namespace corvane::core
