#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Saving a shown picture or video into the Downloads folder.

// The Downloads folder of the platform, none when it has none (tests install their own).
std::optional<QString> mediaDownloadsDirectory();
void setMediaDownloadsDirectory(std::function<std::optional<QString>()> source);

// The name a save gives `path`: "corvane_" + the time in milliseconds + the file's own extension
// when it is a safe one, else `fallbackExtension`.
QString mediaSaveName(const QString& path, qint64 nowMs, const QString& fallbackExtension);

// Copies `path` into Downloads under `mediaSaveName`, never over an existing file (a numbered name is
// taken instead), then offers to reveal it; every failure shows its capsule. The saved path, or none.
std::optional<QString> saveMediaToDownloads(QWidget* context, const QString& path,
                                            const QString& fallbackExtension);
