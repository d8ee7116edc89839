#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "groups/group_sync.h"
#include "relay/envelope_registry.h"
#include "system/method_registry.h"
#include "system/request.h"

namespace corvane::core {

inline constexpr const char* kGroupNoticeKind = "group";

// One group method call of the open account: its group sync, and the steps every method shares.
struct GroupActing {
    Call& call;
    GroupSync sync;

    explicit GroupActing(Call& c);
    const std::string& me() const { return sync.me(); }
    // The local group named by "local_group_id" of a body, or by the bare text of the request.
    LocalGroup local(const nlohmann::json& body);
    LocalGroup localFromText();
    // Runs a rule step and the system messages it writes in one relay transaction, then brings the
    // local copy of the group up to date.
    void run(const std::string& serverGroupId, const std::function<void()>& step);
    // A signed notice of `type` about the group to a user who cannot read its log (yet).
    void tell(const std::string& userId, const std::string& type, const std::string& serverGroupId,
              nlohmann::json extra = nlohmann::json::object());
    // The same notice to every owner and admin of the group but the caller.
    void tellAdmins(const std::string& serverGroupId, const std::string& type,
                    nlohmann::json extra = nlohmann::json::object());
};

void registerGroupReadMethods(MethodRegistry& methods);
void registerGroupLinkMethods(MethodRegistry& methods);
void registerGroupNotices(EnvelopeRegistry& envelopes);

}  // namespace corvane::core
