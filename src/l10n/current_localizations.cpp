/*
 * Keeps one shared pointer to the current catalogue, which l10n() dereferences and
 * setCurrentLocalizations() replaces.
 */
#include "l10n/current_localizations.h"

#include "l10n/app_localizations_delegate.h"

namespace {

const AppLocalizations*& current() {
    // Initialised on the first call, so English is fetched lazily.
    static const AppLocalizations* localizations = &localizationsForLocale(AppLocale(QStringLiteral("en")));
    return localizations;
}

}  // namespace

const AppLocalizations& l10n() {
    return *current();
}

void setCurrentLocalizations(const AppLocalizations& localizations) {
    current() = &localizations;
}
