#pragma once

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

// The application lock: a 6-digit PIN, a duress PIN that wipes the local data, optional biometric
// unlock and auto-lock, all kept in the account store. PINs are stored only as keyed digests (see
// PinDigest); the key is loaded once by prepare().
class AuthService {
public:
    // Unlocked in this run; cleared by lockNow() and when the application is paused.
    static inline bool sessionUnlocked = false;

    // Loads this installation's PIN key from the secure key store, making and storing one on first use.
    // False when the store failed; PINs then neither verify nor can be set.
    static QCoro::Task<bool> prepare();

    // The digest stored for a PIN; empty before prepare() has succeeded.
    static QString hashPin(const QString& pin);

    // A digest that cannot be read counts as a PIN (failing closed), unless this run has read that
    // there is none and set none since.
    static bool hasPin();
    static bool hasDuressPin();

    // What a typed PIN is known to be against one stored digest. `unknown` when the PIN key could not
    // be loaded or the store could not be read (a failed read, or a digest that is not a text): the PIN
    // may be right, and must be neither accepted nor called wrong.
    enum class PinCheck { matches, differs, unknown };
    // Each prepares the key first: in a run where no lock screen has shown yet nothing else has, and a
    // digest made without the key would refuse the right PIN. An absent digest never matches.
    static QCoro::Task<PinCheck> checkPin(QString pin);
    static QCoro::Task<PinCheck> checkDuressPin(QString pin);
    // Whether a typed PIN can be checked now: the key is loaded and the PIN's digest can be read.
    static QCoro::Task<bool> canCheckPins();
    // True only for `matches`.
    static QCoro::Task<bool> verifyPin(QString pin);
    static QCoro::Task<bool> isDuressPin(QString pin);

    // Each answers false, storing nothing, when the PIN is not known to differ from the duress PIN (or,
    // for the duress PIN, from the PIN), when the old PIN is not known to match, or when no key could
    // be prepared or the store refused the write.
    static QCoro::Task<bool> setPin(QString pin);
    static QCoro::Task<bool> changePin(QString oldPin, QString newPin);
    static QCoro::Task<bool> setDuressPin(QString pin);

    // Each of these answers whether the store took the change. Removing the PIN removes the duress
    // PIN, turns biometric unlock off and then removes the PIN; when a step fails it stops there, so
    // the PIN (and the lock) stays.
    static QCoro::Task<bool> clearPin();
    static QCoro::Task<bool> clearDuressPin();

    static bool isBiometricEnabled();
    static QCoro::Task<bool> setBiometricEnabled(bool enabled);
    // 5 when absent; -1 never, 0 at every return.
    static int getAutoLockMinutes();
    static QCoro::Task<bool> setAutoLockMinutes(int minutes);

    static QCoro::Task<bool> isBiometricAvailable();
    static QCoro::Task<bool> authenticate(QString reason);
    static QCoro::Task<bool> authenticateWithBiometric(QString reason);

    // Whether the lock screen must be shown now.
    static bool shouldLock();
    static QCoro::Task<void> markUnlocked();
    static QCoro::Task<void> lockNow();

    // The clock of the lock rule, in milliseconds since the epoch; tests set their own. Passing an
    // empty function restores the system clock. resetForTest() also forgets the loaded key.
    static void setClock(std::function<qint64()> clock);
    // Forgets the loaded PIN key and the unlock of this run (after a wipe of the local data).
    static void forgetLocalKey();
    static void resetForTest();

    static constexpr char kPinKeyEntry[] = "orlimo_pin_key";
};
