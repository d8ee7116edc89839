#include "services/service_texts.h"

namespace ServiceTexts {

QString fileNotYetDownloaded() {
    return QStringLiteral("File not yet downloaded");
}

QString localFileNotFound() {
    return QStringLiteral("Local file not found, please re-download");
}

QString cannotGetDownloadsDirectory() {
    return QStringLiteral("Cannot get downloads directory");
}

QString savedToDownloads(const QString& name) {
    return QStringLiteral("Saved to downloads: %1").arg(name);
}

QString revealInFinderLabel() {
    return QStringLiteral("Reveal in Finder");
}

QString newVersionAvailable(const QString& version) {
    return QStringLiteral("New version available: %1").arg(version);
}

QString forceUpdateMessage(const QString& version) {
    return QStringLiteral("A new version (%1) is available. You must update to continue using Corvane.")
        .arg(version);
}

QString exitLabel() {
    return QStringLiteral("Exit");
}

QString updateNow() {
    return QStringLiteral("Update Now");
}

QString youHaveNewMessage(const QString& /*language*/) {
    return QStringLiteral("You have a new message");
}

}  // namespace ServiceTexts
