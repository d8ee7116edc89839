#pragma once

#include <memory>

#include "platform/secure_key_store.h"

// The platform layers chosen once at start-up: the real ones in the application, stand-ins in tests.
struct PlatformServices {
    std::shared_ptr<SecureKeyStore> secureKeyStore;

    // The implementations of this machine's platform.
    static PlatformServices native();
    // In-memory stand-ins that need no desktop session.
    static PlatformServices fakes();

    static void install(PlatformServices services);
    // The installed services; empty until install, so nothing silently uses a stand-in.
    static const PlatformServices& current();
};
