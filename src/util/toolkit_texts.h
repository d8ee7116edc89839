#pragma once

class AppLocalizations;

// Brings the toolkit's own texts to the language of `catalogue`: the file dialog, the menu of every
// text field, the standard buttons (Qt's translation of that language, none for English), and the
// few texts the platform layer asks of QCoreApplication::translate (the file dialog's filter names),
// which the catalogue answers. Installing a translation makes Qt post QEvent::LanguageChange to every
// window; those are dropped, since the caller sends its own once. Answers whether Qt's texts changed
// language. User-interface thread only.
bool followCatalogueInToolkit(const AppLocalizations& catalogue);
