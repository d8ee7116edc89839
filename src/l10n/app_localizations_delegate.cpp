/*
 * Picks the translated string set for a locale. Each set is a function-local static built once on
 * first use, so a returned reference stays valid for the life of the process.
 */
#include "l10n/app_localizations_delegate.h"

#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_tw.h"
#include "l10n/unsupported_locale_error.h"

const AppLocalizations& localizationsForLocale(const AppLocale& locale) {
    static const AppLocalizationsEn en;
    static const AppLocalizationsEs es;
    static const AppLocalizationsJa ja;
    static const AppLocalizationsKo ko;
    static const AppLocalizationsZh zh;
    static const AppLocalizationsZhTw zhTw;

    const QString& language = locale.languageCode;
    // This is checked before plain "zh" so that Taiwan gets its own set; the script alone does not
    // count, so "zh_Hant" with no country gets the zh set.
    if (language == u"zh" && locale.countryCode == u"TW") {
        return zhTw;
    }
    if (language == u"en") {
        return en;
    }
    if (language == u"es") {
        return es;
    }
    if (language == u"ja") {
        return ja;
    }
    if (language == u"ko") {
        return ko;
    }
    if (language == u"zh") {
        return zh;
    }
    // Any other language throws, so a caller should test supportsLocale first; supportedLanguages
    // lists the same five languages the branches above handle.
    throw UnsupportedLocaleError(locale);
}

const QStringList& AppLocalizationsDelegate::supportedLanguages() {
    static const QStringList languages = {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ja"),
                                          QStringLiteral("ko"), QStringLiteral("zh")};
    return languages;
}

bool AppLocalizationsDelegate::supportsLocale(const AppLocale& locale) {
    // Only the language is matched: "en_GB" is supported and gets the en set.
    return supportedLanguages().contains(locale.languageCode);
}
