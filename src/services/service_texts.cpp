#include "services/service_texts.h"

#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"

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

QString saveFailed(const QString& reason) {
    return l10n().saveFailed(reason);
}

QString deleteFailed(const QString& reason) {
    return l10n().deleteFailed(reason);
}

QString operationFailed(const QString& what) {
    return l10n().operationFailed(what);
}

QString revealInFinderLabel() {
    return l10n().revealInFinderLabel();
}

QString revealFailed() {
    return operationFailed(l10n().revealInFinderLabel());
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
    // An empty setting follows the platform; a language without a catalogue resolves to English.
    return localizationsForLanguageSetting(language, platformPreferredLocales()).youHaveNewMessage();
}

}  // namespace ServiceTexts
