/*
 * Checks the lock decision lockDue and the PIN digest helpers. lockDue takes the stored PIN, the
 * manual-lock flag, the lock minutes, the last unlock time in ms and a session flag, and answers
 * against a given now. The table shows which input decides first and that stored values of the
 * wrong type lock. PinDigest is checked for a keyed, lower-case, 64-character hex digest, for
 * exact matching, and for fresh secrets of full length.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QCryptographicHash>

#include "case_name.h"
#include "services/lock_rule.h"
#include "services/pin_digest.h"

namespace {

// A fixed now in ms, so every case is an offset from it.
constexpr qint64 kNow = 1'700'000'000'000;

struct LockCase {
    const char* name;
    LockInputs in;
    bool locks;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives a non-empty PIN so the rules after the PIN check are reached. The manual lock is absent
// and the session flag false unless passed.
LockInputs withPin(std::optional<QJsonValue> minutes, std::optional<QJsonValue> last, bool session = false,
                   std::optional<QJsonValue> manual = std::nullopt) {
    return LockInputs{QJsonValue(QStringLiteral("ab")), manual, minutes, last, session};
}

class LockRule : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockRule, DecidesInOrder) {
    const LockCase& c = GetParam();
    EXPECT_EQ(lockDue(c.in, kNow), c.locks) << c.name;
}

// Five minutes are 300,000 ms: 300,000 ms since unlock does not lock, 300,001 ms does, and a
// missing minute value counts as 5. -1 never locks unless a manual lock is set. With 0 the session
// flag decides. An unlock time later than now locks, and 1e15 minutes does not lock one ms after
// unlock.
INSTANTIATE_TEST_SUITE_P(
    Table, LockRule,
    ::testing::Values(
        LockCase{"no pin", LockInputs{std::nullopt, QJsonValue(true), std::nullopt, std::nullopt, false},
                 false},
        LockCase{"empty pin",
                 LockInputs{QJsonValue(QString()), QJsonValue(true), std::nullopt, std::nullopt, false},
                 false},
        LockCase{"4m59s since unlock", withPin(QJsonValue(5), QJsonValue(double(kNow - 299'000))), false},
        LockCase{"exactly the limit", withPin(QJsonValue(5), QJsonValue(double(kNow - 300'000))), false},
        LockCase{"limit and 1 ms", withPin(QJsonValue(5), QJsonValue(double(kNow - 300'001))), true},
        LockCase{"default 5 minutes", withPin(std::nullopt, QJsonValue(double(kNow - 300'001))), true},
        LockCase{"never unlocked", withPin(QJsonValue(5), std::nullopt, true), true},
        LockCase{"manual lock before never", withPin(QJsonValue(-1), std::nullopt, true, QJsonValue(true)),
                 true},
        LockCase{"never", withPin(QJsonValue(-1), std::nullopt), false},
        LockCase{"zero, session locked", withPin(QJsonValue(0), QJsonValue(double(kNow))), true},
        LockCase{"zero, session unlocked", withPin(QJsonValue(0), std::nullopt, true), false},
        LockCase{"rule 7 ignores the session",
                 withPin(QJsonValue(5), QJsonValue(double(kNow - 400'000)), true), true},
        LockCase{"unlock in the future", withPin(QJsonValue(5), QJsonValue(double(kNow + 60'000)), true),
                 true},
        // stored values of the wrong type fail closed
        LockCase{"pin not text",
                 LockInputs{QJsonValue(123456), std::nullopt, std::nullopt, std::nullopt, true}, true},
        LockCase{"manual lock not bool", withPin(QJsonValue(-1), std::nullopt, true, QJsonValue(1)), true},
        LockCase{"minutes not integer", withPin(QJsonValue(QStringLiteral("5")), std::nullopt, true), true},
        LockCase{"minutes fractional", withPin(QJsonValue(2.5), QJsonValue(double(kNow)), true), true},
        LockCase{"last unlock not integer", withPin(QJsonValue(5), QJsonValue(QStringLiteral("now")), true),
                 true},
        LockCase{"huge minutes", withPin(QJsonValue(1e15), QJsonValue(double(kNow - 1)), true), false}),
    CaseName());

// 64 hex characters are the 32 bytes of a SHA-256 output. The digest is the same for the same
// input and changes with either the PIN or the secret.
TEST(PinDigest, IsAKeyedLowerCaseHexDigest) {
    const QByteArray secret(32, 'k');
    const QString d = PinDigest::digest(QStringLiteral("123456"), secret);
    EXPECT_EQ(d.size(), 64);
    EXPECT_EQ(d, d.toLower());
    EXPECT_EQ(d, PinDigest::digest(QStringLiteral("123456"), secret));
    EXPECT_NE(d, PinDigest::digest(QStringLiteral("123457"), secret));
    EXPECT_NE(d, PinDigest::digest(QStringLiteral("123456"), QByteArray(32, 'j')));
    // Not the bare hash, which anyone reading the store could reverse.
    EXPECT_NE(d, QString::fromLatin1(QCryptographicHash::hash("123456", QCryptographicHash::Sha256).toHex()));
    // RFC 4231 test case 2 pins the construction to HMAC-SHA256.
    EXPECT_EQ(PinDigest::digest(QStringLiteral("what do ya want for nothing?"), "Jefe"),
              QStringLiteral("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

// Matching is exact: it is case-sensitive, needs full length, and two empty strings never match.
TEST(PinDigest, MatchesExactlyOnly) {
    const QString d = PinDigest::digest(QStringLiteral("000000"), QByteArray(32, 's'));
    EXPECT_TRUE(PinDigest::matches(d, d));
    EXPECT_FALSE(PinDigest::matches(d.toUpper(), d));
    EXPECT_FALSE(PinDigest::matches(d.left(63), d));
    EXPECT_FALSE(PinDigest::matches(QString(), QString()));
}

// Each new secret has kSecretBytes bytes, and two calls give different secrets.
TEST(PinDigest, SecretsAreFreshAndFullLength) {
    const QByteArray a = PinDigest::newSecret();
    EXPECT_EQ(a.size(), PinDigest::kSecretBytes);
    EXPECT_NE(a, PinDigest::newSecret());
}

}  // namespace
