#pragma once

#include "system/method_registry.h"

namespace corvane::core {

class EnvelopeRegistry;

// What an area fills in when the library instance registers it: its methods by name and the kinds
// of envelope it receives. Each area writes `void registerXArea(Registries&)` in its own source file;
// the assembly declares them all and calls each once.
struct Registries {
    MethodRegistry& methods;
    EnvelopeRegistry& envelopes;
};

}  // namespace corvane::core
