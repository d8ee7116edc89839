#pragma once

#include <functional>
#include <memory>
#include <utility>

// One process-wide implementation of a platform interface, chosen once at start-up (or by a test) and
// otherwise made on first use from the platform's default factory.
template <typename Interface>
class PlatformSlot {
public:
    explicit PlatformSlot(std::function<std::unique_ptr<Interface>()> makeDefault)
        : _makeDefault(std::move(makeDefault)) {}

    Interface& get() {
        if (!_impl) {
            _impl = _makeDefault();
        }
        return *_impl;
    }

    // Replaces the implementation; the previous one is destroyed. Passing nullptr restores the default
    // on next use.
    void set(std::unique_ptr<Interface> impl) { _impl = std::move(impl); }

private:
    std::function<std::unique_ptr<Interface>()> _makeDefault;
    std::unique_ptr<Interface> _impl;
};

// Defines Interface::instance() and Interface::setInstance() over one slot whose default is Default.
#define CORVANE_PLATFORM_SLOT(Interface, Default)                                    \
    namespace {                                                                      \
    PlatformSlot<Interface>& Interface##Slot() {                                     \
        static PlatformSlot<Interface> slot(                                         \
            [] { return std::unique_ptr<Interface>(std::make_unique<Default>()); }); \
        return slot;                                                                 \
    }                                                                                \
    }                                                                                \
    Interface& Interface::instance() {                                               \
        return Interface##Slot().get();                                              \
    }                                                                                \
    void Interface::setInstance(std::unique_ptr<Interface> impl) {                   \
        Interface##Slot().set(std::move(impl));                                      \
    }
