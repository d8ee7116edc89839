#pragma once

#include <QStringList>

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"

// The catalogue for a locale: Traditional Chinese for Chinese with country TW, otherwise by language
// alone (every other Chinese country or script gets Simplified Chinese). Throws UnsupportedLocaleError
// for any other language. Catalogues hold nothing but constant texts, so one instance per locale
// lives for the whole run and a view may keep the reference as long as it likes.
const AppLocalizations& localizationsForLocale(const AppLocale& locale);

// How the application frame loads catalogues.
class AppLocalizationsDelegate {
public:
    // "en", "es", "ja", "ko" and "zh".
    static const QStringList& supportedLanguages();
    // True when the locale's language is supported; the country is not looked at.
    static bool supportsLocale(const AppLocale& locale);
    // The catalogue for the locale, at once.
    static const AppLocalizations& load(const AppLocale& locale) { return localizationsForLocale(locale); }
    // Catalogues never change while the program runs.
    static bool needsReload() { return false; }
};
