/*
 * Unit tests for locale handling. They cover parsing platform locale names into language, script
 * and country codes, and choosing a bundled catalogue from a stored language setting and the
 * platform's preference list. They also cover the value stored at first start, the delegate's
 * support and loading rules, the typed error for an unsupported locale, and the process-wide
 * current catalogue. Most tests are table-driven, and each failing row's input is streamed into
 * the failure message so the row is named.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "l10n/unsupported_locale_error.h"
#include "qstring_printer.h"

namespace {

// Parses each name in turn and keeps the platform's order of preference, which the resolution
// tests depend on; an empty list gives an empty list.
QList<AppLocale> parseAll(const QStringList& names) {
    QList<AppLocale> locales;
    for (const QString& name : names) {
        locales.append(AppLocale::parse(name));
    }
    return locales;
}

TEST(AppLocaleParse, ReadsPlatformNamesIntoCanonicalCodes) {
    struct Case {
        const char* name;
        AppLocale expected;
    };
    // The rows show what parse drops or rewrites: the encoding after a dot, the modifier after @
    // and a trailing variant such as 1996 are discarded, iw becomes he and BU becomes MM. A lone
    // script is kept with an empty country, and the empty, C and POSIX names all give the default
    // locale.
    const Case cases[] = {
        {"zh_TW", AppLocale("zh", "TW")},
        {"zh-Hant-TW", AppLocale("zh", "TW", "Hant")},
        {"zh-hant", AppLocale("zh", "", "Hant")},
        {"en_US.UTF-8", AppLocale("en", "US")},
        {"sr_RS@latin", AppLocale("sr", "RS")},
        {"es-419", AppLocale("es", "419")},
        {"iw-IL", AppLocale("he", "IL")},
        {"my-BU", AppLocale("my", "MM")},
        {"de-DE-1996", AppLocale("de", "DE")},
        {"", AppLocale()},
        {"C", AppLocale()},
        {"POSIX", AppLocale()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppLocale::parse(QString::fromLatin1(c.name)), c.expected) << c.name;
    }
    // toString puts the script between the language and the country, joined by underscores.
    EXPECT_EQ(AppLocale::parse(u"zh-Hant-TW").toString(), QStringLiteral("zh_Hant_TW"));
    // The default locale's language is und, which is also what first start stores for an empty
    // platform name.
    EXPECT_EQ(AppLocale().languageCode, QStringLiteral("und"));
}

// The catalogue shown for a stored "language" value and the platform's preferred locales.
TEST(FrameLocale, ResolvesTheLanguageSettingAndThePlatformList) {
    struct Case {
        const char* setting;
        QStringList platform;
        const char* catalogue;
    };
    // A non-empty setting wins over the platform list when its language is bundled and gives
    // English otherwise. An empty setting walks the list: fr-FR then ja-JP skips French and gives
    // ja, and Chinese with country TW gives zh_TW while any other Chinese gives zh.
    const Case cases[] = {
        {"zh_TW", {"en-US"}, "zh_TW"},
        {"zh", {"zh-TW"}, "zh"},
        {"ko", {}, "ko"},
        {"ja", {}, "ja"},
        {"es", {}, "es"},
        {"en", {"zh-TW"}, "en"},
        {"fr", {"zh-TW"}, "en"},   // stored on a French system: English everywhere
        {"und", {"ko-KR"}, "en"},  // a platform that named no language at the first start
        {"", {"zh-TW"}, "zh_TW"},
        {"", {"zh-Hant-TW"}, "zh_TW"},
        {"", {"zh-HK"}, "zh"},
        {"", {"zh-Hant-HK"}, "zh"},
        {"", {"zh-Hant"}, "zh"},
        {"", {"zh-Hans-CN"}, "zh"},
        {"", {"ko-KR", "en-US"}, "ko"},
        {"", {"fr-FR", "ja-JP"}, "ja"},
        {"", {"fr-TW"}, "zh_TW"},  // no language matches: the country does
        {"", {"fr-FR", "de-DE"}, "en"},
        {"", {}, "en"},
        {"", {"zh-HK", "zh-TW"}, "zh_TW"},  // a later preference of the same language matches better
    };
    for (const Case& c : cases) {
        const AppLocalizations& l =
            localizationsForLanguageSetting(QString::fromLatin1(c.setting), parseAll(c.platform));
        EXPECT_EQ(l.localeName(), QString::fromLatin1(c.catalogue))
            << "setting \"" << c.setting << "\", platform " << c.platform.join(u',').toStdString();
    }
}

TEST(FrameLocale, LanguageSettingGivesAnExplicitLocaleOrNone) {
    EXPECT_FALSE(localeFromLanguageSetting(u"").has_value());
    EXPECT_EQ(localeFromLanguageSetting(u"zh_TW"), AppLocale("zh", "TW"));
    EXPECT_EQ(localeFromLanguageSetting(u"fr"), AppLocale("fr"));
}

TEST(FirstStart, StoresTheLanguageOfThePlatformsFirstLocale) {
    struct Case {
        const char* platform;
        const char* stored;
    };
    // Only Chinese in Taiwan keeps its country; every other row stores just the language,
    // unsupported ones such as fr included.
    const Case cases[] = {
        {"zh-Hant-TW", "zh_TW"}, {"zh-TW", "zh_TW"}, {"zh-Hant", "zh"}, {"zh-HK", "zh"},
        {"fr-FR", "fr"},         {"ko", "ko"},       {"", "und"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(languageSettingForPlatformLocale(AppLocale::parse(QString::fromLatin1(c.platform))),
                  QString::fromLatin1(c.stored))
            << c.platform;
    }
}

TEST(Delegate, SupportsTheFiveLanguagesWhateverTheCountry) {
    for (const char* name : {"en", "es", "ja", "ko", "zh", "zh_HK", "en_GB", "zh_Hant_TW"}) {
        EXPECT_TRUE(AppLocalizationsDelegate::supportsLocale(AppLocale::parse(QString::fromLatin1(name))))
            << name;
    }
    for (const char* name : {"fr", "und", "pt_BR"}) {
        EXPECT_FALSE(AppLocalizationsDelegate::supportsLocale(AppLocale::parse(QString::fromLatin1(name))))
            << name;
    }
    EXPECT_FALSE(AppLocalizationsDelegate::needsReload());
    // Comparing addresses shows that load hands back the very catalogue object that
    // localizationsForLocale returns.
    EXPECT_EQ(&AppLocalizationsDelegate::load(AppLocale("ko")), &localizationsForLocale(AppLocale("ko")));
}

TEST(Delegate, LocalizationsForLocalePicksTraditionalChineseOnlyForTaiwan) {
    EXPECT_EQ(localizationsForLocale(AppLocale("zh", "TW")).localeName(), QStringLiteral("zh_TW"));
    EXPECT_EQ(localizationsForLocale(AppLocale("zh", "TW", "Hant")).localeName(), QStringLiteral("zh_TW"));
    // A Traditional script alone does not select zh_TW: Hong Kong written in Hant still gets zh.
    EXPECT_EQ(localizationsForLocale(AppLocale("zh", "HK", "Hant")).localeName(), QStringLiteral("zh"));
    EXPECT_EQ(localizationsForLocale(AppLocale("es", "MX")).localeName(), QStringLiteral("es"));
}

TEST(Delegate, UnsupportedLocaleThrowsATypedError) {
    try {
        localizationsForLocale(AppLocale("fr", "FR"));
        FAIL() << "no error for fr_FR";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_EQ(e.locale(), AppLocale("fr", "FR"));
        // Only the start of the message is checked, so text after the quoted locale may change
        // without failing the test.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"fr_FR\"")))
            << e.what();
    }
}

TEST(CurrentLocalizations, StartsInEnglishAndFollowsTheSetter) {
    // The current catalogue is process-wide state, so this holds only while no earlier test left
    // another one set; the test ends by setting English back.
    EXPECT_EQ(l10n().localeName(), QStringLiteral("en"));
    setCurrentLocalizations(localizationsForLocale(AppLocale("zh", "TW")));
    EXPECT_EQ(l10n().localeName(), QStringLiteral("zh_TW"));
    EXPECT_EQ(l10n().deleteFriend(), QString::fromUtf16(u"删除好友"));
    setCurrentLocalizations(localizationsForLocale(AppLocale("en")));
    EXPECT_EQ(l10n().confirm(), QStringLiteral("Confirm"));
}

}  // namespace
