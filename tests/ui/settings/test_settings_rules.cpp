/*
 * Checks the settings page's pure helpers: version comparison, the tap counter, build-time
 * formatting, the LAN address filter and the processor label. Each test feeds fixed inputs and
 * compares the results. TapCounter reads the time through the lambda it is given, so the test
 * moves a local QDateTime by hand instead of waiting.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "pages/settings/settings_rules.h"

using namespace SettingsRules;

TEST(CompareVersions, CountsTheFirstThreeNumericParts) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},     {"1.9.9", "1.10.0", -1}, {"1.2.3", "1.2.3.4", 0}, {"3-beta.1", "0.1", 0},
        {"2.0.0", "1.99.99", 1}, {"", "0.0.0", 0},        {"1.2.10", "1.2.9", 1},  {"1.x.1", "1.0.2", -1},
    };
    for (const Case& c : cases) {
        const int r = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign is checked, so compareVersions may return any magnitude.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TapCounter, SevenQuickTapsOpenAndStartAgain) {
    QDateTime now(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
    TapCounter counter([&] { return now; });
    QList<TapCounter::Outcome> outcomes;
    QList<int> hints;
    for (int i = 0; i < 7; ++i) {
        // Each step stays under the three seconds that end a run.
        now = now.addMSecs(2900);  // 2.9 s: still the same run
        int remaining = 0;
        outcomes.append(counter.tap(&remaining));
        if (outcomes.last() == TapCounter::Outcome::Hint) {
            hints.append(remaining);
        }
    }
    using O = TapCounter::Outcome;
    // Taps four, five and six give hints counting down 3, 2, 1, and the seventh opens.
    EXPECT_EQ(outcomes, (QList<O>{O::Nothing, O::Nothing, O::Nothing, O::Hint, O::Hint, O::Hint, O::Open}));
    EXPECT_EQ(hints, (QList<int>{3, 2, 1}));
    EXPECT_EQ(counter.count(), 0) << "opening resets the run";
    // Three whole seconds end a run; the late tap counts as the first of a new one.
    for (int i = 0; i < 3; ++i) {
        now = now.addMSecs(100);
        counter.tap();
    }
    // A gap of exactly 3000 ms already breaks the run, so the count is 1, not 4.
    now = now.addMSecs(3000);
    EXPECT_EQ(counter.tap(), O::Nothing);
    EXPECT_EQ(counter.count(), 1);
}

TEST(FormatBuildTime, ReadsTheUtcStampOrShowsItAsItIs) {
    const QDateTime utc(QDate(2026, 4, 14), QTime(23, 33, 47), QTimeZone::utc());
    EXPECT_EQ(formatBuildTime(QStringLiteral("20260414T233347Z")),
              utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Month 13, a space instead of 'T', a missing 'Z' and empty text are each returned unchanged.
    for (const char* raw : {"unknown", "20261314T233347Z", "20260414 233347Z", "20260414T233347", ""}) {
        EXPECT_EQ(formatBuildTime(QString::fromLatin1(raw)), QString::fromLatin1(raw)) << raw;
    }
}

TEST(LanAddresses, SkipsMobileTunnelAndLoopbackInterfacesShortestFirst) {
    const QList<Interface> interfaces = {
        {QStringLiteral("utun3"), {QStringLiteral("10.8.0.2")}},
        {QStringLiteral("awdl0"), {QStringLiteral("10.9.0.2")}},
        {QStringLiteral("en0"), {QStringLiteral("192.168.100.23")}},
        {QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
        {QStringLiteral("bridge0"), {QStringLiteral("172.17.0.1")}},
        {QStringLiteral("wlan0"), {QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8")}},
    };
    // utun3, awdl0, lo and bridge0 are dropped. The 8-character 10.0.0.x addresses come before the
    // 14-character one from en0.
    EXPECT_EQ(lanAddresses(interfaces), (QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8"),
                                                     QStringLiteral("192.168.100.23")}));
    EXPECT_TRUE(lanAddresses({}).isEmpty());
}

TEST(ArchLabel, NamesTheProcessor) {
    EXPECT_EQ(archLabel(QStringLiteral("x86_64")), QStringLiteral("x86_64"));
    EXPECT_EQ(archLabel(QStringLiteral("arm64")), QStringLiteral("arm64"));
    EXPECT_EQ(archLabel(QStringLiteral("arm")), QStringLiteral("arm"));
    EXPECT_EQ(archLabel(QStringLiteral("riscv64")), QStringLiteral("riscv64"));
}
