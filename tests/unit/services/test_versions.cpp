/*
 * Tests two version comparisons and the upgrade policy read from the app config. isVersionLower
 * walks only the second version's parts and counts a non-numeric part as zero.
 * compareVersionsLower compares every part and answers false when either side is malformed.
 * AppConfig::fromJson reads keys prefixed with this build's platform, and mustUpgrade combines the
 * latest version with the force rules. configJson adds that prefix so the upgrade rows stay
 * independent of the platform.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonArray>
#include <QJsonObject>

#include "case_name.h"
#include "services/app_config.h"
#include "services/client_platform.h"
#include "services/top_news.h"

namespace {

// One comparison row, read as a < b, with lower as the expected answer.
struct VersionCase {
    const char* a;
    const char* b;
    bool lower;
};

// Names a row by both versions, such as 1.2.0 vs 1.3.0.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.a << " vs " << c.b;
}

class ConfigVersionLower : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ConfigVersionLower, ComparesOverTheSecondVersionsParts) {
    const VersionCase c = GetParam();
    EXPECT_EQ(isVersionLower(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.lower)
        << c.a << " < " << c.b;
}

// Parts compare as numbers, so 1.10.0 is not below 1.9.0 (10 is above 9). A missing part of a
// counts as 0, so 1.2 equals 1.2.0 but is below 1.2.1. For 1.1a.0, the part 1a counts as 0, making
// it 1.0.0, which is below 1.0.1.
INSTANTIATE_TEST_SUITE_P(Table, ConfigVersionLower,
                         ::testing::Values(VersionCase{"1.2.0", "1.3.0", true},
                                           VersionCase{"1.3.0", "1.3.0", false},
                                           VersionCase{"1.10.0", "1.9.0", false},
                                           // parts of a beyond b's length are never looked at
                                           VersionCase{"1.2.0.5", "1.2.0", false},
                                           VersionCase{"1.2", "1.2.0", false},
                                           VersionCase{"1.2", "1.2.1", true},
                                           // a part that is not a number counts as 0
                                           VersionCase{"1.1a.0", "1.0.1", true},
                                           VersionCase{"", "0.0.1", true}, VersionCase{"2.0.0", "", false}));

class NewsVersionLower : public ::testing::TestWithParam<VersionCase> {};

TEST_P(NewsVersionLower, ComparesEveryPartAndRejectsMalformed) {
    const VersionCase c = GetParam();
    EXPECT_EQ(compareVersionsLower(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.lower)
        << c.a << " < " << c.b;
}

// Missing parts pad with zeros in both directions, so 1.4.0 equals 1.4 and 1.4 is below 1.4.0.1.
// An x part on either side, or an empty version, makes the answer false in both orders. Spaces
// around the parts are ignored, as in " 1 . 2 ".
INSTANTIATE_TEST_SUITE_P(
    Table, NewsVersionLower,
    ::testing::Values(VersionCase{"1.4.0", "1.5", true}, VersionCase{"1.4.0", "1.4", false},
                      VersionCase{"1.4", "1.4.0.1", true}, VersionCase{"1.4.0.1", "1.4", false},
                      VersionCase{"1.4.0", "1.x", false}, VersionCase{"1.x", "2.0", false},
                      VersionCase{"", "1.0", false}, VersionCase{" 1 . 2 ", "1.3", true}));

// Prefixes every key with kClientPlatform and an underscore, so latest_version becomes the build
// platform's name followed by _latest_version.
QJsonObject configJson(const QJsonObject& own) {
    QJsonObject json;
    const QString prefix = QString::fromLatin1(kClientPlatform) + QLatin1Char('_');
    for (auto it = own.begin(); it != own.end(); ++it) {
        json.insert(prefix + it.key(), it.value());
    }
    return json;
}

// installed is the running version, config holds the unprefixed keys, and must is the expected
// mustUpgrade answer.
struct UpgradeCase {
    const char* name;
    const char* installed;
    QJsonObject config;
    bool must;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const UpgradeCase& c, std::ostream* os) {
    *os << c.name;
}

class MustUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(MustUpgrade, FollowsTheRulesInOrder) {
    const UpgradeCase& c = GetParam();
    const AppConfig config = AppConfig::fromJson(configJson(c.config));
    EXPECT_EQ(config.mustUpgrade(QString::fromLatin1(c.installed)), c.must) << c.name;
}

// Only a latest version and no force rule, so mustUpgrade stays false.
const QJsonObject kLatest130{{"latest_version", "1.3.0"}};

INSTANTIATE_TEST_SUITE_P(
    Table, MustUpgrade,
    ::testing::Values(
        UpgradeCase{"no force rules", "1.2.0", kLatest130, false},
        UpgradeCase{"force upgrade", "1.2.0", {{"latest_version", "1.3.0"}, {"force_upgrade", true}}, true},
        UpgradeCase{
            "below 1.2.5", "1.2.0", {{"latest_version", "1.3.0"}, {"force_below_version", "1.2.5"}}, true},
        UpgradeCase{"below 1.2.0 (equal)",
                    "1.2.0",
                    {{"latest_version", "1.3.0"}, {"force_below_version", "1.2.0"}},
                    false},
        UpgradeCase{"listed exactly",
                    "1.2.0",
                    {{"latest_version", "1.3.0"}, {"force_versions", QJsonArray{"1.2.0"}}},
                    true},
        UpgradeCase{"listed as other text",
                    "1.2.0",
                    {{"latest_version", "1.3.0"}, {"force_versions", QJsonArray{"1.2"}}},
                    false},
        UpgradeCase{"already newest", "1.3.0", {{"latest_version", "1.3.0"}, {"force_upgrade", true}}, false},
        UpgradeCase{
            "extra part ignored", "1.2.0.5", {{"latest_version", "1.2.0"}, {"force_upgrade", true}}, false},
        UpgradeCase{"no latest version", "1.0.0", {{"force_upgrade", true}}, false}),
    CaseName());

// A key with another platform's prefix, here ios_, is ignored; absent force settings read as false
// and an empty list.
TEST(AppConfigReader, ReadsOnlyThisPlatformsKeys) {
    QJsonObject json = configJson({{"latest_version", "2.0.0"}, {"download_url", "https://example.test/dl"}});
    json.insert(QStringLiteral("ios_latest_version"), QStringLiteral("9.9.9"));
    const AppConfig c = AppConfig::fromJson(json);
    EXPECT_EQ(c.latestVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(c.downloadUrl, QStringLiteral("https://example.test/dl"));
    EXPECT_FALSE(c.forceUpgrade);
    EXPECT_TRUE(c.forceVersions.isEmpty());
}

// These keys carry fixed platform prefixes, so whichever platform this build targets, each wrong
// type throws, as does a numeric latest version under this platform's own prefix.
TEST(AppConfigReader, AWrongTypeOnAnyPlatformFailsTheWholeRead) {
    EXPECT_THROW(AppConfig::fromJson({{"windows_force_upgrade", "yes"}}), std::runtime_error);
    EXPECT_THROW(AppConfig::fromJson({{"android_play_force_versions", QJsonArray{1}}}), std::runtime_error);
    EXPECT_THROW(AppConfig::fromJson(configJson({{"latest_version", 2}})), std::runtime_error);
}

}  // namespace
