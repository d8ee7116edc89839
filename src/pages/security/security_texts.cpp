/*
 * Turns a stored auto-lock duration in minutes into its display text, read from the current
 * catalogue at each call so it follows the language.
 */
#include "pages/security/security_texts.h"

#include "l10n/current_localizations.h"

namespace SecurityTexts {

QString durationLabel(int minutes) {
    switch (minutes) {
        case 0:
            return l10n().immediately();
        case -1:
            return l10n().never();
        case 5:
            return l10n().lockAfter5Minutes();
        case 10:
            return l10n().lockAfter10Minutes();
        case 15:
            return l10n().lockAfter15Minutes();
        case 30:
            return l10n().lockAfter30Minutes();
        case 60:
            return l10n().lockAfter1Hour();
        default:
            // Any other value, such as 20, becomes "20 min", which is not translated.
            return QString::number(minutes) + QStringLiteral(" min");
    }
}

}  // namespace SecurityTexts
