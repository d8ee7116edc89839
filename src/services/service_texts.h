#pragma once

#include <QString>

#include <exception>

// The user-visible texts of the services, in the current language.
namespace ServiceTexts {
QString fileNotYetDownloaded();
QString localFileNotFound();
QString cannotGetDownloadsDirectory();
QString savedToDownloads(const QString& name);
QString saveFailed(const QString& reason);
// Why copying `source` into `directory` failed, as far as the catalogue can say it: the file is gone,
// the folder cannot be written, or else the name of the file that was not saved. The file system's own
// words are English whatever the language, so they never reach the screen. Safe on any thread.
enum class CopyFault { SourceGone, FolderClosed, Other };
CopyFault copyFaultOf(const QString& source, const QString& directory);
// The reason for "Save failed: {0}", in the current language (user-interface thread).
QString copyFailure(CopyFault fault, const QString& name);
QString deleteFailed(const QString& reason);
// "Operation failed: {0}" with the name of what failed.
QString operationFailed(const QString& what);
QString revealInFinderLabel();
// Nothing on the desktop could show the saved file at `path`: no file manager answered, and where it is.
QString revealFailed(const QString& path);
QString newVersionAvailable(const QString& version);
QString forceUpdateMessage(const QString& version);
QString exitLabel();
QString updateNow();
// For the stored language setting ("en", "zh_TW"; empty follows the platform); English for a language
// the catalogue lacks.
QString youHaveNewMessage(const QString& language);
// What a failure raised on the way to the core says on screen: a reply that cannot be read in the
// catalogue's words, anything else (the core's or an engine's own) as it came.
QString errorText(const std::exception& e);
}  // namespace ServiceTexts
