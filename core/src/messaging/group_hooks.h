#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvane::core {

class Account;
class Context;

// How a group's conversation row shows it: the name and avatar the account keeps for the group.
struct GroupFace {
    std::string name;
    std::string avatar;
};

// Where a message posted into a group's log landed.
struct GroupPost {
    int64_t id = 0;
    int64_t time = 0;  // the log's time
};

// What messaging asks of groups, which lie above it (groups read messages through the messenger,
// so messaging may not include their headers). The library instance installs them once, before the
// first call.
struct MessagingGroupHooks {
    // The face of one local group; empty when the account keeps no such group.
    std::function<std::optional<GroupFace>(Account& account, const std::string& localGroupId)> face;
    // The faces of all the account's local groups by local id.
    std::function<std::unordered_map<std::string, GroupFace>(Account& account)> faces;
    // Refused when the account may not send into the group now (membership, slow mode).
    std::function<void(Context& context, const std::shared_ptr<Account>& account,
                       const std::string& localGroupId)>
        checkCanSend;
    // Posts a message payload into the group's log.
    std::function<GroupPost(Context& context, const std::shared_ptr<Account>& account,
                            const std::string& localGroupId, const std::string& kind, nlohmann::json payload,
                            bool slowModed)>
        post;
};

void installMessagingGroupHooks(MessagingGroupHooks hooks);
const MessagingGroupHooks& messagingGroupHooks();

}  // namespace corvane::core
