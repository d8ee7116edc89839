#pragma once

#include <QString>
#include <QStringView>

// A locale as the catalogue compares it: language, optional script and optional country codes.
struct AppLocale {
    QString languageCode = QStringLiteral("und");
    QString scriptCode;   // "Hant", or empty
    QString countryCode;  // "TW", or empty

    AppLocale() = default;
    // Takes the codes as given; use parse() for a platform's locale name.
    explicit AppLocale(QString language, QString country = {}, QString script = {});

    // Reads "zh_TW", "zh-Hant-TW", "es-419" or "en_US.UTF-8" into canonical codes: lower-case language
    // (deprecated codes replaced, "und" when there is none), title-case script, upper-case country.
    // Variants and extensions are ignored.
    static AppLocale parse(QStringView name);

    // "zh_Hant_TW", "zh_TW", "en".
    QString toString() const;

    friend bool operator==(const AppLocale&, const AppLocale&) = default;
};
