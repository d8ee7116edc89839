#pragma once

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// How the local authentication prompt behaves.
struct BiometricPromptOptions {
    bool useErrorDialogs = false;
    // An interrupted prompt is not resumed when the application returns.
    bool stickyAuth = false;
    bool sensitiveTransaction = true;
    // The device credential (password) is accepted as well as biometrics.
    bool biometricOnly = false;
};

// Biometric or device-credential authentication.
class Biometrics {
public:
    virtual ~Biometrics() = default;

    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // True when the user authenticated.
    virtual QCoro::Task<bool> authenticate(QString reason, BiometricPromptOptions options) = 0;

    // On Linux, where desktops have no standard biometric prompt, the default reports local
    // authentication unavailable, so the settings do not offer it.
    static Biometrics& instance();
    static void setInstance(std::unique_ptr<Biometrics> biometrics);
};
