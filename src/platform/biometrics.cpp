#include "platform/biometrics.h"

#include "platform/platform_slot.h"

namespace {
class UnavailableBiometrics : public Biometrics {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString /*reason*/, BiometricPromptOptions /*options*/) override {
        co_return false;
    }
};
}  // namespace

CORVANE_PLATFORM_SLOT(Biometrics, UnavailableBiometrics)
