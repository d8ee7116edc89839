// The two key-value stores: "kv.*" is the open account's store, "public.kv.*" the public one.
#include <functional>

#include "store/kv_store.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

using StoreOf = KvStore& (*)(Call&);

KvStore& accountStore(Call& call) {
    return call.account().kv();
}
KvStore& publicStore(Call& call) {
    return call.publicStore();
}

// The account's store goes with its account, which a wipe waits for; the public store stays open
// across a wipe, so a write to it that a wipe overtook must not land.
void written(Call& call, StoreOf store, const std::function<void(KvStore&)>& write) {
    KvStore& kv = store(call);
    if (store == &accountStore) {
        write(kv);
        return;
    }
    call.writeUnlessWiped([&] { write(kv); });
}

// The same handlers serve both stores; `needsAccount` says which one they reach.
void addStore(MethodRegistry& methods, const std::string& prefix, StoreOf store, bool needsAccount) {
    const MethodRegistry::Options read{.needsAccount = needsAccount};
    const MethodRegistry::Options write{.needsAccount = needsAccount, .applyOnCall = true};

    methods.add(prefix + "get", read, [store](Call& call) {
        auto value = store(call).get(requireString(call.object(), "key"));
        return Reply::ok(value ? std::move(*value) : nlohmann::json());
    });
    methods.add(prefix + "getBatch", read, [store](Call& call) {
        return Reply::ok(store(call).getBatch(requireStringArray(call.object(), "keys")));
    });
    methods.add(prefix + "getByPrefix", read, [store](Call& call) {
        const auto prefixOfKeys = requireString(call.object(), "prefix");
        if (prefixOfKeys.empty()) {
            throw MethodError(kCodeBadRequest, "\"prefix\" must not be empty");
        }
        return Reply::ok(store(call).getByPrefix(prefixOfKeys));
    });
    methods.add(prefix + "set", write, [store](Call& call) {
        const auto body = call.object();
        const auto key = requireString(body, "key");
        const auto& value = requireValue(body, "value");
        const auto ttl = optionalInt(body, "ttl_seconds", 0);
        if (ttl < 0) {
            throw MethodError(kCodeBadRequest, "\"ttl_seconds\" must not be negative");
        }
        written(call, store, [&](KvStore& kv) { kv.set(key, value, ttl); });
        return Reply::ok();
    });
    methods.add(prefix + "del", write, [store](Call& call) {
        const auto key = requireString(call.object(), "key");
        written(call, store, [&](KvStore& kv) { kv.del(key); });
        return Reply::ok();
    });
    methods.add(prefix + "compact", read, [store](Call& call) {
        store(call).compact();
        return Reply::ok();
    });
}

}  // namespace

void registerKvArea(Registries& registries) {
    addStore(registries.methods, "kv.", accountStore, /*needsAccount=*/true);
    addStore(registries.methods, "public.kv.", publicStore, /*needsAccount=*/false);
}

}  // namespace corvane::core
