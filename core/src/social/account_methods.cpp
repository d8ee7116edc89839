// The open account's own record.
#include "social/user_records.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

// The reply is the profile's user record, with "user_id" set from the account itself, so it is the
// account's id whatever the record held.
void registerAccountArea(Registries& registries) {
    registries.methods.add("getCurrentUser", {}, [](Call& call) {
        auto& account = call.account();
        auto user = userRecord(account.profile());
        user["user_id"] = account.userId();
        return Reply::ok(std::move(user));
    });
}

}  // namespace corvane::core
