#pragma once

#include "l10n/app_localizations.h"

// The catalogue of the current language, for every screen and widget. The root sets it at start-up
// and after every language change, then posts QEvent::LanguageChange so that widgets retranslate.
// Until the root sets one, it is the English catalogue. User-interface thread only.
const AppLocalizations& l10n();

// Makes the given catalogue current. It must outlive every reader, as the catalogues of
// localizationsForLocale() do.
void setCurrentLocalizations(const AppLocalizations& localizations);
