// The account's prekey: what it is, and its rotation at most once a day.
#include "crypto/base64.h"
#include "social/prekey_store.h"
#include "social/profile_publisher.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

nlohmann::json infoJson(const PrekeyStore::Info& info) {
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    if (const auto bytes = base64Decode(info.publicKeyBase64)) {
        for (const auto b : *bytes) {
            text += hex[b >> 4];
            text += hex[b & 0xF];
        }
    }
    return {{"public_key_hex", text}, {"create_time", info.createTime}};
}

}  // namespace

void registerSecurityArea(Registries& registries) {
    registries.methods.add("security.getPrekeyInfo", {}, [](Call& call) {
        return Reply::ok(infoJson(PrekeyStore(call.account()).current()));
    });
    registries.methods.add("security.rotatePrekey", {}, [](Call& call) {
        auto& account = call.account();
        auto& context = call.context();
        const auto info = PrekeyStore(account).rotate(context.clock().nowMs());
        // Peers start sessions with the published prekey, so the directory learns the new one at once.
        auto profile = account.profile();
        putPrekey(profile, info);
        publishOwnProfile(context, account, std::move(profile));
        return Reply::ok(infoJson(info));
    });
}

}  // namespace corvane::core
