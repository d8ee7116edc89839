// The open account's own record.
#include "account.h"
#include "areas.h"

namespace corvane::core {

namespace {

// Every key of the `User` record, with its default when the stored profile lacks it.
nlohmann::json userRecord(const nlohmann::json& profile) {
    nlohmann::json user = {{"user_id", ""},
                           {"nickname", ""},
                           {"avatar_url", ""},
                           {"address", ""},
                           {"info", ""},
                           {"short_link", ""},
                           {"identity_public_key", ""},
                           {"prekey_public_key", ""},
                           {"prekey_signature", ""},
                           {"create_time", 0},
                           {"update_time", 0}};
    for (auto& [key, value] : user.items()) {
        // Parsed numbers may come back unsigned; any integer fills an integer field.
        const auto it = profile.find(key);
        if (it != profile.end() && (value.is_string() ? it->is_string() : it->is_number_integer())) {
            value = *it;
        }
    }
    return user;
}

}  // namespace

void registerAccountArea(Registries& registries) {
    registries.methods.add("getCurrentUser", {}, [](Call& call) {
        auto& account = call.account();
        auto user = userRecord(account.profile());
        user["user_id"] = account.userId();
        return Reply::ok(std::move(user));
    });
}

}  // namespace corvane::core
