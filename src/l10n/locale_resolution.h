#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"

// How the stored "language" value and the platform's preferred locales choose one of the catalogues.

// The application frame's supported locales, in order: en, zh, zh_TW, ko, ja, es. The first is the
// fallback when nothing matches.
const QList<AppLocale>& supportedAppLocales();

// The explicit locale a "language" value asks for: none for an absent or empty value (follow the
// platform), zh with country TW for "zh_TW", otherwise the value as a language code alone.
std::optional<AppLocale> localeFromLanguageSetting(QStringView language);

// Picks the supported locale for a list of preferred locales, best first: an exact match, else the
// first supported locale with the same language and script, else with the same language and country,
// else with the same language, else with the same country, else the first supported locale. A
// language-only match of the first preference wins at once unless the next preference has the same
// language and may match better.
AppLocale resolveAppLocale(const QList<AppLocale>& preferred,
                           const QList<AppLocale>& supported = supportedAppLocales());

// The frame's locale: the explicit locale of the "language" value, or the platform's list when the
// value is empty, resolved against the supported locales.
AppLocale resolveFrameLocale(QStringView languageSetting, const QList<AppLocale>& platformPreferred);

// The catalogue the frame shows for a "language" value and the platform's preferred locales.
const AppLocalizations& localizationsForLanguageSetting(QStringView languageSetting,
                                                        const QList<AppLocale>& platformPreferred);

// The platform's preferred locales, best first, read from the raw names the system reports (the
// locale type would fill in a country for "zh-Hant" and so turn it into Taiwan).
QList<AppLocale> platformPreferredLocales();

// Where platformPreferredLocales() reads the raw names, best first: the system's list unless set here
// (a test stands in for a desktop whose list changes while the client runs). An empty function goes
// back to the system's list.
void setPlatformLocaleNames(std::function<QStringList()> names);

// The "language" value stored at the first start: "zh_TW" for Chinese with country TW, otherwise the
// language code alone ("und" when the platform names none).
QString languageSettingForPlatformLocale(const AppLocale& firstPreferred);
