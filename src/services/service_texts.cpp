/*
 * Most functions forward to the current localisation catalogue. youHaveNewMessage resolves a
 * catalogue for a given language setting, and revealFailed takes its wording from
 * revealFailedText. The copy-fault pair classifies a failed copy so that only catalogue wording,
 * or the file's name, is shown.
 */
#include "services/service_texts.h"

#include <QFileInfo>

#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/bridge_error.h"
#include "util/reveal_file.h"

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

CopyFault copyFaultOf(const QString& source, const QString& directory) {
    // The source is checked first, so when the file is gone and the folder is closed as well,
    // SourceGone wins.
    if (!QFileInfo(source).isFile()) {
        return CopyFault::SourceGone;
    }
    const QFileInfo folder(directory);
    // When the folder exists and is writable, the cause lies elsewhere, and the fault is reported
    // as Other.
    return folder.isDir() && folder.isWritable() ? CopyFault::Other : CopyFault::FolderClosed;
}

QString copyFailure(CopyFault fault, const QString& name) {
    switch (fault) {
        case CopyFault::SourceGone:
            return l10n().localFileNotFound();
        case CopyFault::FolderClosed:
            return l10n().cannotGetDownloadsDirectory();
        case CopyFault::Other:
            break;
    }
    // Other has no catalogue wording, so the file's name stands as the reason.
    return name;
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

QString revealFailed(const QString& path) {
    return revealFailedText(path);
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

// The catalogue is chosen from the given setting, not taken from l10n().
QString youHaveNewMessage(const QString& language) {
    // An empty setting follows the platform; a language without a catalogue resolves to English.
    return localizationsForLanguageSetting(language, platformPreferredLocales()).youHaveNewMessage();
}

QString errorText(const std::exception& e) {
    // Only an UnreadableReplyError is replaced with catalogue wording; any other exception's
    // what() is shown, read as UTF-8.
    if (dynamic_cast<const UnreadableReplyError*>(&e) != nullptr) {
        return l10n().replyUnreadable();
    }
    return QString::fromUtf8(e.what());
}

}  // namespace ServiceTexts
