#include "social/profile_publisher.h"

#include "relay/relay.h"
#include "social/own_relationships.h"
#include "social/profile_signature.h"
#include "social/social_notice.h"
#include "social/user_records.h"
#include "system/account.h"
#include "system/context.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

struct FieldBudget {
    const char* key;
    size_t budget;  // in the client's mixed units; 0 for no budget
};

// The input budgets of the profile editor: 18, 256 and 64 wide characters.
constexpr FieldBudget kEditable[] = {{"nickname", 54}, {"info", 768}, {"address", 192}, {"avatar_url", 0}};

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

nlohmann::json applyProfileEdit(const nlohmann::json& current, const nlohmann::json& edited) {
    auto profile = userRecord(current);
    // The prekey's signed order rides beside the record's fields: an edit keeps it.
    for (const char* key : {"prekey_signed_at", "prekey_order_signature"}) {
        if (const auto it = current.find(key); it != current.end()) {
            profile[key] = *it;
        }
    }
    for (const auto& field : kEditable) {
        const auto it = edited.find(field.key);
        if (it == edited.end() || !it->is_string()) {
            throw MethodError(kCodeBadRequest, std::string("\"") + field.key + "\" must be a string");
        }
        const auto value = it->get<std::string>();
        if (field.budget != 0 && mixedLength(value) > field.budget) {
            throw MethodError(kCodeBadRequest, std::string("\"") + field.key + "\" is too long");
        }
        profile[field.key] = value;
    }
    if (blank(profile["nickname"].get<std::string>())) {
        throw MethodError(kCodeBadRequest, "Nickname cannot be empty");
    }
    return profile;
}

nlohmann::json publishOwnProfile(Context& context, Account& account, nlohmann::json profile) {
    profile["user_id"] = account.userId();
    profile["update_time"] = context.clock().nowMs();
    account.saveProfile(profile);
    auto relay = context.relay();
    relay->publishUser(signedProfile(profile, account.identity()));
    // Only the friends the account's own records count: contact rows naming it are anyone's to write.
    OwnRelationships own(account.database(), relay->database(), account.identity(), context.clock().nowMs());
    for (const auto& friendId : own.friends()) {
        postNotice(context, account, friendId, {{"type", "profile_updated"}});
    }
    return profile;
}

}  // namespace corvane::core
