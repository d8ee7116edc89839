/*
 * Exercises the authentication service against a fake service host that keeps account values, a
 * secret store and a log of writes, with a clock the fixture drives by hand. PIN digests are keyed
 * by a secret that prepare() makes or loads once per run, and resetForTest() at the start of each
 * test behaves like a fresh start of the application. The tests pin down how a PIN, a duress PIN
 * and the biometric switch are written, changed and cleared. They also cover when shouldLock()
 * holds, and check that damaged or unreadable stored values leave the application locked rather
 * than open.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "fake_platform.h"
#include "fake_service_host.h"
#include "platform/biometrics.h"
#include "services/auth_service.h"

namespace {

// Wraps prepare() in a coroutine of its own so two calls can be started and left in flight
// together before either is awaited.
QCoro::Task<bool> slowPrepare() {
    co_return co_await AuthService::prepare();
}

class AuthServiceTest : public WithFakeHost {
protected:
    // Fixed clock reading in milliseconds. Tests move time forward by adding to it, and the clock
    // lambda reads it each time it is called.
    qint64 now = 1'700'000'000'000;

    void SetUp() override {
        WithFakeHost::SetUp();
        // Resets before installing the clock so that no state from an earlier test decides the
        // first read.
        AuthService::resetForTest();
        AuthService::setClock([this] { return now; });
    }
    void TearDown() override {
        // An empty function puts the service back on its own clock. Resetting again keeps this
        // test's state from reaching the next one.
        AuthService::setClock({});
        AuthService::resetForTest();
        WithFakeHost::TearDown();
    }
    bool setPin(const char* pin) { return QCoro::waitFor(AuthService::setPin(QString::fromLatin1(pin))); }
    bool setDuress(const char* pin) {
        return QCoro::waitFor(AuthService::setDuressPin(QString::fromLatin1(pin)));
    }
    // Reads the raw account entry. A value that is not a string reads as an empty string, so the
    // digest checks below also fail on a wrong type.
    QString stored(const char* key) const { return host->account.value(QString::fromLatin1(key)).toString(); }
};

TEST_F(AuthServiceTest, APinIsStoredAsAKeyedDigestAndVerifies) {
    ASSERT_TRUE(setPin("123456"));
    const QString digest = stored("pinHash");
    // Requires exactly 64 lower-case hex digits, the length of a SHA-256 digest written in hex.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(digest).hasMatch());
    // The stored digest differs from the bare SHA-256 of the PIN, which shows that the secret key
    // goes into the digest.
    EXPECT_NE(digest,
              QString::fromLatin1(QCryptographicHash::hash("123456", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(AuthService::hasPin());
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))));
    EXPECT_FALSE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123457"))));

    // Stores the same digest in upper case. Verification compares the stored text exactly as it
    // is, so this no longer matches.
    host->account.insert(QStringLiteral("pinHash"), digest.toUpper());
    EXPECT_FALSE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))))
        << "an upper-case digest never verifies";
}

TEST_F(AuthServiceTest, TheKeyIsMadeOnceAndSurvivesARestart) {
    ASSERT_TRUE(setPin("111111"));
    // Setting the first PIN creates exactly one secret entry, the key under kPinKeyEntry.
    ASSERT_EQ(host->secrets.size(), 1);
    const QString key = host->secrets.value(QString::fromLatin1(AuthService::kPinKeyEntry));
    EXPECT_EQ(key.size(), 64);

    AuthService::resetForTest();  // a new run of the application
    // No lock screen has prepared the key in this run: verifying loads it itself.
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("111111"))));
    // Loading the key for verification did not replace the stored key.
    EXPECT_EQ(host->secrets.value(QString::fromLatin1(AuthService::kPinKeyEntry)), key);
}

TEST_F(AuthServiceTest, OverlappingPreparesShareOneKey) {
    // The fake host holds secret reads back, so both prepares below are waiting on the store at
    // the same time.
    host->secretDelay = true;
    auto first = slowPrepare();
    auto second = slowPrepare();
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_TRUE(QCoro::waitFor(second));
    // The second prepare joined the first instead of reading, or making, a key of its own.
    EXPECT_EQ(host->secretReads, 1);
    ASSERT_TRUE(setPin("222222"));
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("222222"))));
}

TEST_F(AuthServiceTest, AFailingKeyStoreSetsNothingAndVerifiesNothing) {
    host->secretStoreFails = true;
    // With the store refusing, no key exists, so setPin must fail before it writes a digest that
    // no key could check.
    EXPECT_FALSE(QCoro::waitFor(AuthService::prepare()));
    EXPECT_FALSE(setPin("123456"));
    EXPECT_FALSE(host->account.contains(QStringLiteral("pinHash")));
}

TEST_F(AuthServiceTest, PinAndDuressPinMayNotBeEqualEitherWay) {
    ASSERT_TRUE(setPin("123456"));
    // Refused while "123456" is the PIN, and the duress PIN stays unset.
    EXPECT_FALSE(setDuress("123456"));
    EXPECT_FALSE(AuthService::hasDuressPin());
    ASSERT_TRUE(setDuress("654321"));
    EXPECT_TRUE(QCoro::waitFor(AuthService::isDuressPin(QStringLiteral("654321"))));
    EXPECT_FALSE(QCoro::waitFor(AuthService::isDuressPin(QStringLiteral("123456"))));

    // Changing the PIN to the duress PIN is refused in the same way, and the old PIN keeps
    // working.
    EXPECT_FALSE(QCoro::waitFor(AuthService::changePin(QStringLiteral("123456"), QStringLiteral("654321"))));
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))));
}

TEST_F(AuthServiceTest, ChangingWithAWrongOldPinWritesNothing) {
    ASSERT_TRUE(setPin("123456"));
    const qsizetype writes = host->writes.size();
    EXPECT_FALSE(QCoro::waitFor(AuthService::changePin(QStringLiteral("000000"), QStringLiteral("999999"))));
    // The wrong old PIN is caught before any write reaches the host.
    EXPECT_EQ(host->writes.size(), writes);
    EXPECT_TRUE(QCoro::waitFor(AuthService::changePin(QStringLiteral("123456"), QStringLiteral("999999"))));
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("999999"))));
}

// The PIN goes last, so a refused step never leaves a duress PIN or the biometric switch behind
// without the PIN they belong to.
TEST_F(AuthServiceTest, ClearingThePinRemovesTheDuressPinAndBiometricsInOrder) {
    // A cleared entry shows in the write log as an undefined value. The biometric switch is
    // written as false instead of being removed.
    ASSERT_TRUE(setPin("123456"));
    ASSERT_TRUE(setDuress("654321"));
    ASSERT_TRUE(QCoro::waitFor(AuthService::setBiometricEnabled(true)));
    // From here on, only the writes made by clearPin() are counted.
    host->writes.clear();
    EXPECT_TRUE(QCoro::waitFor(AuthService::clearPin()));
    ASSERT_EQ(host->writes.size(), 3);
    EXPECT_EQ(host->writes[0].key, QStringLiteral("duressPin"));
    EXPECT_TRUE(host->writes[0].value.isUndefined());
    EXPECT_EQ(host->writes[1].key, QStringLiteral("biometricEnabled"));
    EXPECT_EQ(host->writes[1].value, QJsonValue(false));
    EXPECT_EQ(host->writes[2].key, QStringLiteral("pinHash"));
    EXPECT_TRUE(host->writes[2].value.isUndefined());
    EXPECT_FALSE(AuthService::hasPin());
    // With no PIN left there is nothing to lock.
    EXPECT_FALSE(AuthService::shouldLock());
}

TEST_F(AuthServiceTest, LockAtEveryReturnFollowsTheSession) {
    ASSERT_TRUE(setPin("123456"));
    // Zero minutes means lock on every return, so only the session flag decides.
    QCoro::waitFor(AuthService::setAutoLockMinutes(0));
    EXPECT_TRUE(AuthService::shouldLock()) << "not unlocked since start";
    QCoro::waitFor(AuthService::markUnlocked());
    EXPECT_FALSE(AuthService::shouldLock());
    AuthService::sessionUnlocked = false;  // the application was paused
    EXPECT_TRUE(AuthService::shouldLock());
}

TEST_F(AuthServiceTest, AutoLockCountsFromTheLastUnlock) {
    ASSERT_TRUE(setPin("123456"));
    QCoro::waitFor(AuthService::markUnlocked());
    // markUnlocked() stores the clock reading at that moment and clears manuallyLocked.
    EXPECT_EQ(host->account.value(QStringLiteral("lastUnlockTimeMs")).toInteger(), now);
    EXPECT_EQ(host->account.value(QStringLiteral("manuallyLocked")), QJsonValue(false));
    // 300'000 ms is five minutes, which the test expects when no auto-lock time is set. At exactly
    // five minutes the screen stays open; one millisecond more locks it, so locking needs the time
    // to pass strictly beyond the limit.
    now += 300'000;
    EXPECT_FALSE(AuthService::shouldLock());
    now += 1;
    EXPECT_TRUE(AuthService::shouldLock());
}

TEST_F(AuthServiceTest, LockNowHoldsUntilTheNextUnlock) {
    ASSERT_TRUE(setPin("123456"));
    // -1 turns time-based locking off, so nothing locks before lockNow().
    QCoro::waitFor(AuthService::setAutoLockMinutes(-1));
    EXPECT_FALSE(AuthService::shouldLock());
    QCoro::waitFor(AuthService::lockNow());
    EXPECT_FALSE(AuthService::sessionUnlocked);
    // The default of -1 tells an absent entry apart from the 0 that lockNow() writes.
    EXPECT_EQ(host->account.value(QStringLiteral("lastUnlockTimeMs")).toInteger(-1), 0);
    // The screen locks although auto-lock is off, because the manual lock holds until
    // markUnlocked().
    EXPECT_TRUE(AuthService::shouldLock());
    QCoro::waitFor(AuthService::markUnlocked());
    EXPECT_FALSE(AuthService::shouldLock());
}

TEST_F(AuthServiceTest, DamagedStoredValuesFailClosed) {
    // Stores a number where a digest string belongs. The PIN then counts as set, the application
    // locks, and no PIN verifies against it.
    host->account.insert(QStringLiteral("pinHash"), 123456);
    EXPECT_TRUE(AuthService::hasPin());
    EXPECT_TRUE(AuthService::shouldLock());
    EXPECT_FALSE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))));
    host->account.insert(QStringLiteral("biometricEnabled"), QStringLiteral("yes"));
    // Only a JSON true enables biometrics; a string does not.
    EXPECT_FALSE(AuthService::isBiometricEnabled());
    host->account.insert(QStringLiteral("autoLockDurationMinutes"), QStringLiteral("ten"));
    // An unreadable auto-lock time falls back to five minutes.
    EXPECT_EQ(AuthService::getAutoLockMinutes(), 5);
}

// A stored key of the wrong length while a PIN is set is the store failing, not a first run: a new
// key would make the PIN never verify again.
TEST_F(AuthServiceTest, ADamagedKeyWhileAPinIsSetIsAnErrorAndIsNotReplaced) {
    ASSERT_TRUE(setPin("123456"));
    const QString entry = QString::fromLatin1(AuthService::kPinKeyEntry);
    const QString key = host->secrets.value(entry);
    // Tries three damaged forms: the real key cut to 40 characters, an empty string, and text that
    // is not hex.
    for (const QString& damaged : {key.left(40), QString(), QStringLiteral("not hex at all")}) {
        // Each round starts as a new run, so prepare() has to load the damaged key again.
        AuthService::resetForTest();
        host->secrets.insert(entry, damaged);
        EXPECT_FALSE(QCoro::waitFor(AuthService::prepare())) << damaged.toStdString();
        EXPECT_EQ(host->secrets.value(entry), damaged) << "the stored key is left as it is";
        EXPECT_FALSE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))));
    }
    AuthService::resetForTest();
    host->secrets.insert(entry, key);
    // Putting the original key back after the damaged rounds shows that nothing was lost.
    ASSERT_TRUE(QCoro::waitFor(AuthService::prepare()));
    EXPECT_TRUE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))))
        << "the PIN still opens with its key";
}

TEST_F(AuthServiceTest, WithoutAPinADamagedKeyIsReplaced) {
    const QString entry = QString::fromLatin1(AuthService::kPinKeyEntry);
    // "abcd" has the wrong length. With no PIN set, prepare() is free to start over with a new key
    // of 64 characters.
    host->secrets.insert(entry, QStringLiteral("abcd"));
    ASSERT_TRUE(QCoro::waitFor(AuthService::prepare()));
    EXPECT_EQ(host->secrets.value(entry).size(), 64);
}

// A read of "pinHash" that failed must not read as "no PIN".
TEST_F(AuthServiceTest, AFailedReadOfThePinCountsAsLocked) {
    // The fake host fails reads of the keys listed here.
    host->failingReads = {QStringLiteral("pinHash")};
    EXPECT_TRUE(AuthService::hasPin());
    EXPECT_TRUE(AuthService::shouldLock());
    EXPECT_FALSE(QCoro::waitFor(AuthService::verifyPin(QStringLiteral("123456"))));
}

// Biometrics whose answers each test sets through the public fields. The prompts list records, in
// order, every reason passed to authenticate().
class ScriptedBiometrics : public Biometrics {
public:
    bool available = true;
    bool accepts = true;
    bool throws = false;
    QStringList prompts;
    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    // Always false, yet the test below still gets a prompt while available is true, so
    // canCheckBiometrics() alone decides.
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString reason, BiometricPromptOptions) override {
        // Recorded before the throw, so a failing prompt still counts as shown.
        prompts.append(reason);
        if (throws) {
            // Thrown inside the coroutine, so it surfaces where the service awaits the prompt. The
            // test expects the service to read that as a refusal.
            throw std::runtime_error("prompt failed");
        }
        co_return accepts;
    }
};

TEST_F(AuthServiceTest, BiometricUnlockPromptsOnlyWhenAvailableAndAFailureIsARefusal) {
    // installFake puts the scripted object in as the Biometrics instance and returns it so the
    // test can steer it.
    auto* bio = installFake<Biometrics, ScriptedBiometrics>();
    EXPECT_TRUE(QCoro::waitFor(AuthService::authenticateWithBiometric(QStringLiteral("Unlock"))));
    EXPECT_EQ(bio->prompts, QStringList{QStringLiteral("Unlock")});
    bio->accepts = false;
    EXPECT_FALSE(QCoro::waitFor(AuthService::authenticateWithBiometric(QStringLiteral("Unlock"))));
    bio->throws = true;
    EXPECT_FALSE(QCoro::waitFor(AuthService::authenticateWithBiometric(QStringLiteral("Unlock"))));
    bio->available = false;
    bio->prompts.clear();
    // When biometrics are unavailable, the service answers false without calling authenticate().
    EXPECT_FALSE(QCoro::waitFor(AuthService::authenticateWithBiometric(QStringLiteral("Unlock"))));
    EXPECT_TRUE(bio->prompts.isEmpty()) << "no prompt without a way to answer it";
    // Removes the fake so later tests do not reach it.
    Biometrics::setInstance(nullptr);
}

}  // namespace
