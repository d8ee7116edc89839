/*
 * Holds one process-wide PlatformServices that install() replaces and current() returns; until
 * install runs, its key store is null.
 */
#include "platform/platform_services.h"

#include "platform/keychain_secure_key_store.h"
#include "platform/memory_secure_key_store.h"

namespace {

PlatformServices& installed() {
    // A function-local static is built on first call, whatever order other files initialize in.
    static PlatformServices services;
    return services;
}

}  // namespace

PlatformServices PlatformServices::native() {
    PlatformServices s;
    s.secureKeyStore = std::make_shared<KeychainSecureKeyStore>(QStringLiteral("Corvane"));
    return s;
}

PlatformServices PlatformServices::fakes() {
    PlatformServices s;
    s.secureKeyStore = std::make_shared<MemorySecureKeyStore>();
    return s;
}

void PlatformServices::install(PlatformServices services) {
    installed() = std::move(services);
}

const PlatformServices& PlatformServices::current() {
    return installed();
}
