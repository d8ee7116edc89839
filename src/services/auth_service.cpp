#include "services/auth_service.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLoggingCategory>
#include <coroutine>
#include <exception>
#include <optional>
#include <vector>

#include "common/global.h"
#include "platform/biometrics.h"
#include "platform/secure_key_store.h"
#include "services/lock_rule.h"
#include "services/pin_digest.h"
#include "services/service_host.h"

Q_LOGGING_CATEGORY(lcAuth, "corvane.auth")

namespace {

const QString kPinHash = QStringLiteral("pinHash");
const QString kDuressPin = QStringLiteral("duressPin");
const QString kBiometricEnabled = QStringLiteral("biometricEnabled");
const QString kAutoLockMinutes = QStringLiteral("autoLockDurationMinutes");
const QString kManuallyLocked = QStringLiteral("manuallyLocked");
const QString kLastUnlockTimeMs = QStringLiteral("lastUnlockTimeMs");

struct KeyState {
    QByteArray secret;
    // What this run's last successful read of the PIN's digest found (or a PIN set or removed since),
    // for the account it was read in; none before the first.
    struct PinKnown {
        QString userId;
        bool present = false;
    };
    std::optional<PinKnown> pinKnown;
    bool loading = false;
    std::vector<std::coroutine_handle<>> waiting;
    std::function<qint64()> clock;
};

KeyState& state() {
    static KeyState s;
    return s;
}

qint64 nowMs() {
    return state().clock ? state().clock() : QDateTime::currentMSecsSinceEpoch();
}

// Lets a second prepare() wait for the first instead of making a second key.
struct WhileLoading {
    bool await_ready() const noexcept { return !state().loading; }
    void await_suspend(std::coroutine_handle<> h) { state().waiting.push_back(h); }
    void await_resume() const noexcept {}
};

void finishLoading() {
    state().loading = false;
    std::vector<std::coroutine_handle<>> waiting;
    waiting.swap(state().waiting);
    for (auto h : waiting) {
        h.resume();
    }
}

using PinCheck = AuthService::PinCheck;

// The key must have been prepared.
PinCheck checkStoredDigest(const QString& key, const QString& pin) {
    const auto stored = ServiceHost::instance().accountGet(key);
    if (!stored) {
        return PinCheck::differs;
    }
    // A failed read comes as a value of no type, a damaged entry as one of another: neither says
    // anything about the PIN.
    if (!stored->isString()) {
        return PinCheck::unknown;
    }
    if (stored->toString().isEmpty()) {
        return PinCheck::differs;
    }
    const QString computed = AuthService::hashPin(pin);
    if (computed.isEmpty()) {
        return PinCheck::unknown;
    }
    return PinDigest::matches(stored->toString(), computed) ? PinCheck::matches : PinCheck::differs;
}

QCoro::Task<PinCheck> checkPrepared(QString key, QString pin) {
    const bool ready = co_await AuthService::prepare();
    co_return ready ? checkStoredDigest(key, pin) : PinCheck::unknown;
}

// A present digest of the wrong type still counts as a PIN, so a damaged store fails closed.
bool holdsDigest(const std::optional<QJsonValue>& stored) {
    return stored && (!stored->isString() || !stored->toString().isEmpty());
}

bool holdsDigest(const QString& key) {
    return holdsDigest(ServiceHost::instance().accountGet(key));
}

// The PIN's digest as stored. A read that fails tells nothing new: it fails closed (a value of no type
// counts as a PIN) while a PIN is known or nothing is known yet, but once this run has read that there
// is none in this account, and set none since, there is still none and the lock rule has nothing to
// guard.
std::optional<QJsonValue> readPinHash() {
    std::optional<QJsonValue> stored = ServiceHost::instance().accountGet(kPinHash);
    const std::optional<KeyState::PinKnown>& known = state().pinKnown;
    if (stored && stored->isUndefined()) {
        if (known && !known->present && known->userId == Global::currentUserId) {
            return std::nullopt;
        }
        return stored;
    }
    state().pinKnown = KeyState::PinKnown{Global::currentUserId, holdsDigest(stored)};
    return stored;
}

QCoro::Task<bool> storeDigest(QString key, QString pin) {
    const QString digest = AuthService::hashPin(pin);
    if (digest.isEmpty()) {
        co_return false;
    }
    const CoreReply r = co_await ServiceHost::instance().accountSet(key, digest);
    co_return r.ok();
}

}  // namespace

QCoro::Task<bool> AuthService::prepare() {
    co_await WhileLoading{};
    if (!state().secret.isEmpty()) {
        co_return true;
    }
    state().loading = true;
    QByteArray secret;
    try {
        const QString key = QString::fromLatin1(kPinKeyEntry);
        const QString storedHex = co_await ServiceHost::instance().readSecret(key);
        const QByteArray stored = QByteArray::fromHex(storedHex.toLatin1());
        if (stored.size() == PinDigest::kSecretBytes) {
            secret = stored;
        } else if (hasPin() || hasDuressPin()) {
            // The stored digests were made with the key that is missing or damaged here: a new key
            // would make the PIN never verify again, locking the user out for good.
            throw SecureStoreError("the PIN key is missing or damaged while a PIN is set");
        } else {
            const QByteArray fresh = PinDigest::newSecret();
            co_await ServiceHost::instance().writeSecret(key, QString::fromLatin1(fresh.toHex()));
            secret = fresh;
        }
    } catch (const std::exception& e) {
        qCWarning(lcAuth) << "PIN key unavailable:" << e.what();
    }
    state().secret = secret;
    finishLoading();
    co_return !secret.isEmpty();
}

QString AuthService::hashPin(const QString& pin) {
    if (state().secret.isEmpty()) {
        return {};
    }
    return PinDigest::digest(pin, state().secret);
}

bool AuthService::hasPin() {
    return holdsDigest(readPinHash());
}

bool AuthService::hasDuressPin() {
    return holdsDigest(kDuressPin);
}

QCoro::Task<PinCheck> AuthService::checkPin(QString pin) {
    co_return co_await checkPrepared(kPinHash, std::move(pin));
}

QCoro::Task<PinCheck> AuthService::checkDuressPin(QString pin) {
    co_return co_await checkPrepared(kDuressPin, std::move(pin));
}

QCoro::Task<bool> AuthService::canCheckPins() {
    const bool ready = co_await prepare();
    if (!ready) {
        co_return false;
    }
    const auto stored = readPinHash();
    co_return !stored || stored->isString();
}

QCoro::Task<bool> AuthService::verifyPin(QString pin) {
    co_return co_await checkPin(std::move(pin)) == PinCheck::matches;
}

QCoro::Task<bool> AuthService::isDuressPin(QString pin) {
    co_return co_await checkDuressPin(std::move(pin)) == PinCheck::matches;
}

QCoro::Task<bool> AuthService::setPin(QString pin) {
    if (co_await checkDuressPin(pin) != PinCheck::differs) {
        co_return false;
    }
    const bool stored = co_await storeDigest(kPinHash, pin);
    if (stored) {
        state().pinKnown = KeyState::PinKnown{Global::currentUserId, true};
    }
    co_return stored;
}

QCoro::Task<bool> AuthService::changePin(QString oldPin, QString newPin) {
    if (co_await checkPin(oldPin) != PinCheck::matches ||
        co_await checkDuressPin(newPin) != PinCheck::differs) {
        co_return false;
    }
    co_return co_await storeDigest(kPinHash, newPin);
}

QCoro::Task<bool> AuthService::setDuressPin(QString pin) {
    if (co_await checkPin(pin) != PinCheck::differs) {
        co_return false;
    }
    co_return co_await storeDigest(kDuressPin, pin);
}

QCoro::Task<bool> AuthService::clearPin() {
    // The PIN goes last: a step that fails leaves the lock in place rather than a duress PIN or a
    // biometric switch that outlives the PIN it belonged to.
    try {
        if (!(co_await ServiceHost::instance().accountDel(kDuressPin)).ok()) {
            co_return false;
        }
        if (!(co_await ServiceHost::instance().accountSet(kBiometricEnabled, false)).ok()) {
            co_return false;
        }
        if (!(co_await ServiceHost::instance().accountDel(kPinHash)).ok()) {
            co_return false;
        }
        state().pinKnown = KeyState::PinKnown{Global::currentUserId, false};
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> AuthService::clearDuressPin() {
    try {
        co_return (co_await ServiceHost::instance().accountDel(kDuressPin)).ok();
    } catch (const std::exception&) {
        co_return false;
    }
}

bool AuthService::isBiometricEnabled() {
    const auto v = ServiceHost::instance().accountGet(kBiometricEnabled);
    return v && v->isBool() && v->toBool();
}

QCoro::Task<bool> AuthService::setBiometricEnabled(bool enabled) {
    try {
        co_return (co_await ServiceHost::instance().accountSet(kBiometricEnabled, enabled)).ok();
    } catch (const std::exception&) {
        co_return false;
    }
}

int AuthService::getAutoLockMinutes() {
    const auto v = ServiceHost::instance().accountGet(kAutoLockMinutes);
    const auto minutes = v ? storedInteger(*v) : std::nullopt;
    return minutes ? static_cast<int>(*minutes) : kDefaultAutoLockMinutes;
}

QCoro::Task<bool> AuthService::setAutoLockMinutes(int minutes) {
    try {
        co_return (co_await ServiceHost::instance().accountSet(kAutoLockMinutes, minutes)).ok();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> AuthService::isBiometricAvailable() {
    try {
        const bool biometrics = co_await Biometrics::instance().canCheckBiometrics();
        if (biometrics) {
            co_return true;
        }
        co_return co_await Biometrics::instance().isDeviceSupported();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> AuthService::authenticate(QString reason) {
    co_return co_await Biometrics::instance().authenticate(reason, BiometricPromptOptions{});
}

QCoro::Task<bool> AuthService::authenticateWithBiometric(QString reason) {
    try {
        const bool available = co_await isBiometricAvailable();
        if (!available) {
            qWarning("[AuthService] biometric not available");
            co_return false;
        }
        co_return co_await authenticate(reason);
    } catch (const std::exception& e) {
        qWarning("[AuthService] authenticateWithBiometric error: %s", e.what());
    } catch (...) {
        qWarning("[AuthService] authenticateWithBiometric error: unknown");
    }
    co_return false;
}

bool AuthService::shouldLock() {
    ServiceHost& host = ServiceHost::instance();
    LockInputs in;
    in.pinHash = readPinHash();
    // With the other keys absent the rule locks exactly when there is a PIN: without one nothing else
    // is read (the home screen asks before its first frame, on every start).
    if (!lockDue(in, nowMs())) {
        return false;
    }
    in.manuallyLocked = host.accountGet(kManuallyLocked);
    in.autoLockMinutes = host.accountGet(kAutoLockMinutes);
    in.lastUnlockTimeMs = host.accountGet(kLastUnlockTimeMs);
    in.sessionUnlocked = sessionUnlocked;
    return lockDue(in, nowMs());
}

QCoro::Task<void> AuthService::markUnlocked() {
    sessionUnlocked = true;
    co_await ServiceHost::instance().accountSet(kManuallyLocked, false);
    co_await ServiceHost::instance().accountSet(kLastUnlockTimeMs, nowMs());
}

QCoro::Task<void> AuthService::lockNow() {
    sessionUnlocked = false;
    co_await ServiceHost::instance().accountSet(kManuallyLocked, true);
    co_await ServiceHost::instance().accountSet(kLastUnlockTimeMs, 0);
}

void AuthService::setClock(std::function<qint64()> clock) {
    state().clock = std::move(clock);
}

void AuthService::forgetLocalKey() {
    state().secret.fill('\0');
    state().secret.clear();
    state().pinKnown.reset();
    sessionUnlocked = false;
}

void AuthService::resetForTest() {
    state().secret.clear();
    state().pinKnown.reset();
    sessionUnlocked = false;
}
