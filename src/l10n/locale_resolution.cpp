/*
 * Turns a stored "language" value, or the platform's preferred locales, into one supported locale
 * and then into its catalogue. An explicit setting is parsed by localeFromLanguageSetting. Without
 * one, platformPreferredLocales() reads raw names from a replaceable source and resolveAppLocale
 * ranks them. languageSettingForPlatformLocale gives the value stored at first start.
 */
#include "l10n/locale_resolution.h"

#include <QLocale>

#include "l10n/app_localizations_delegate.h"

namespace {

// Returns a pointer into the given list, valid only while that list lives; callers dereference it
// into a copy before returning.
const AppLocale* firstWhere(const QList<AppLocale>& locales, auto matches) {
    for (const AppLocale& locale : locales) {
        if (matches(locale)) {
            return &locale;
        }
    }
    return nullptr;
}

}  // namespace

const QList<AppLocale>& supportedAppLocales() {
    // Order matters because every search returns the first hit: "zh" comes before zh_TW, so
    // Chinese with any other country, for example CN, falls to the language match and gets "zh".
    static const QList<AppLocale> locales = {
        AppLocale(QStringLiteral("en")),
        AppLocale(QStringLiteral("zh")),
        AppLocale(QStringLiteral("zh"), QStringLiteral("TW")),
        AppLocale(QStringLiteral("ko")),
        AppLocale(QStringLiteral("ja")),
        AppLocale(QStringLiteral("es")),
    };
    return locales;
}

std::optional<AppLocale> localeFromLanguageSetting(QStringView language) {
    if (language.isEmpty()) {
        return std::nullopt;
    }
    // Only this value carries a country; any other, for example "ko" or "fr", becomes a
    // language-only locale whether supported or not.
    if (language == u"zh_TW") {
        return AppLocale(QStringLiteral("zh"), QStringLiteral("TW"));
    }
    return AppLocale(language.toString());
}

AppLocale resolveAppLocale(const QList<AppLocale>& preferred, const QList<AppLocale>& supported) {
    // An empty supported list still yields English.
    if (supported.isEmpty()) {
        return AppLocale(QStringLiteral("en"));
    }
    if (preferred.isEmpty()) {
        return supported.first();
    }
    const AppLocale* languageMatch = nullptr;
    const AppLocale* countryMatch = nullptr;
    // Example with the default list, preferences [zh_HK, zh_TW]: at i 0 there is no exact or HK
    // match, "zh" is held as the language match, and the next preference shares the language, so
    // the loop goes on; at i 1 zh_TW matches exactly and wins.
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const AppLocale& wanted = preferred[i];
        const auto sameLanguage = [&](const AppLocale& l) { return l.languageCode == wanted.languageCode; };
        if (const AppLocale* exact = firstWhere(supported, [&](const AppLocale& l) { return l == wanted; })) {
            return *exact;
        }
        if (!wanted.scriptCode.isEmpty()) {
            if (const AppLocale* m = firstWhere(supported, [&](const AppLocale& l) {
                    return sameLanguage(l) && l.scriptCode == wanted.scriptCode;
                })) {
                return *m;
            }
        }
        if (!wanted.countryCode.isEmpty()) {
            if (const AppLocale* m = firstWhere(supported, [&](const AppLocale& l) {
                    return sameLanguage(l) && l.countryCode == wanted.countryCode;
                })) {
                return *m;
            }
        }
        // A language-only match of a better preference beats anything this one could offer now.
        if (languageMatch) {
            return *languageMatch;
        }
        if (const AppLocale* m = firstWhere(supported, sameLanguage)) {
            languageMatch = m;
            const bool nextHasSameLanguage =
                i + 1 < preferred.size() && preferred[i + 1].languageCode == wanted.languageCode;
            // Otherwise the match is only held, and the next preference still gets its exact,
            // script and country checks before the held match is returned.
            if (i == 0 && !nextHasSameLanguage) {
                return *languageMatch;
            }
        }
        // Country-only matches ignore the language, and only the first one found counts. Example:
        // [fr_TW, de] finds no language match, so zh_TW is returned.
        if (!countryMatch && !wanted.countryCode.isEmpty()) {
            countryMatch = firstWhere(
                supported, [&](const AppLocale& l) { return l.countryCode == wanted.countryCode; });
        }
    }
    if (languageMatch) {
        return *languageMatch;
    }
    return countryMatch ? *countryMatch : supported.first();
}

// An explicit setting is resolved alone and the platform list is ignored. An unsupported one such
// as "fr" has no country, so it falls back to the first supported locale, English.
AppLocale resolveFrameLocale(QStringView languageSetting, const QList<AppLocale>& platformPreferred) {
    if (const std::optional<AppLocale> explicitLocale = localeFromLanguageSetting(languageSetting)) {
        return resolveAppLocale({*explicitLocale});
    }
    return resolveAppLocale(platformPreferred);
}

const AppLocalizations& localizationsForLanguageSetting(QStringView languageSetting,
                                                        const QList<AppLocale>& platformPreferred) {
    // Resolution only ever yields a supported locale, so this never throws.
    return localizationsForLocale(resolveFrameLocale(languageSetting, platformPreferred));
}

namespace {

// Empty until setPlatformLocaleNames stores a function; while it is empty, the system's
// uiLanguages() list is read instead.
std::function<QStringList()>& platformLocaleNames() {
    static std::function<QStringList()> names;
    return names;
}

}  // namespace

void setPlatformLocaleNames(std::function<QStringList()> names) {
    platformLocaleNames() = std::move(names);
}

QList<AppLocale> platformPreferredLocales() {
    QList<AppLocale> locales;
    const auto& source = platformLocaleNames();
    for (const QString& name : source ? source() : QLocale::system().uiLanguages()) {
        locales.append(AppLocale::parse(name));
    }
    return locales;
}

QString languageSettingForPlatformLocale(const AppLocale& firstPreferred) {
    // Only Chinese with country TW keeps its country; zh with HK, for example, is stored as "zh".
    if (firstPreferred.languageCode == u"zh" && firstPreferred.countryCode == u"TW") {
        return QStringLiteral("zh_TW");
    }
    return firstPreferred.languageCode;
}
