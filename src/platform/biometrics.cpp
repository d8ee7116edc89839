#include "platform/biometrics.h"

#include "platform/platform_slot.h"

namespace {
class UnavailableBiometrics : public Biometrics {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(const QString& /*reason*/, BiometricPromptOptions /*options*/) override {
        co_return false;
    }
};

PlatformSlot<Biometrics>& slot() {
    static PlatformSlot<Biometrics> s([] { return std::make_unique<UnavailableBiometrics>(); });
    return s;
}
}  // namespace

Biometrics& Biometrics::instance() {
    return slot().get();
}

void Biometrics::setInstance(std::unique_ptr<Biometrics> biometrics) {
    slot().set(std::move(biometrics));
}
