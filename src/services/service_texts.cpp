#include "services/service_texts.h"

#include <exception>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"

namespace ServiceTexts {

QString fileNotYetDownloaded() {
    return l10n().fileNotYetDownloaded();
}

QString localFileNotFound() {
    return l10n().localFileNotFound();
}

QString cannotGetDownloadsDirectory() {
    return l10n().cannotGetDownloadsDirectory();
}

QString savedToDownloads(const QString& name) {
    return l10n().savedToDownloads(name);
}

QString revealInFinderLabel() {
    return l10n().revealInFinderLabel();
}

QString newVersionAvailable(const QString& version) {
    return l10n().newVersionAvailable(version);
}

QString forceUpdateMessage(const QString& version) {
    return l10n().forceUpdateMessage(version);
}

QString exitLabel() {
    return l10n().exit();
}

QString updateNow() {
    return l10n().updateNow();
}

QString youHaveNewMessage(const QString& language) {
    try {
        return localizationsForLocale(AppLocale::parse(language)).youHaveNewMessage();
    } catch (const std::exception&) {
        return QStringLiteral("You have a new message");
    }
}

}  // namespace ServiceTexts
