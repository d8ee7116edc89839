#pragma once

#include <stdexcept>
#include <string>

#include "l10n/app_locale.h"

// Thrown when a catalogue is asked for a locale whose language none of the catalogues speaks.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const AppLocale& locale)
        : std::runtime_error(
              "AppLocalizations.delegate failed to load unsupported locale \"" +
              locale.toString().toStdString() +
              "\". The catalogue generator produced no catalogue for it; please report this problem to the "
              "makers of the catalogue generator (tools/gen_l10n.py)."),
          _locale(locale) {}

    const AppLocale& locale() const { return _locale; }

private:
    AppLocale _locale;
};
