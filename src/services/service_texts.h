#pragma once

#include <QString>

// The user-visible texts of the services, in the current language.
namespace ServiceTexts {
QString fileNotYetDownloaded();
QString localFileNotFound();
QString cannotGetDownloadsDirectory();
QString savedToDownloads(const QString& name);
QString saveFailed(const QString& reason);
QString deleteFailed(const QString& reason);
// "Operation failed: {0}" with the name of what failed.
QString operationFailed(const QString& what);
QString revealInFinderLabel();
// Nothing on the desktop could show a saved file.
QString revealFailed();
QString newVersionAvailable(const QString& version);
QString forceUpdateMessage(const QString& version);
QString exitLabel();
QString updateNow();
// For the stored language setting ("en", "zh_TW"; empty follows the platform); English for a language
// the catalogue lacks.
QString youHaveNewMessage(const QString& language);
}  // namespace ServiceTexts
