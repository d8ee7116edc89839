#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// Saving a shown picture or video into the Downloads folder.

// The Downloads folder of the platform, none when it has none (tests install their own).
std::optional<QString> mediaDownloadsDirectory();
void setMediaDownloadsDirectory(std::function<std::optional<QString>()> source);

// The name a save gives `path`: "corvane_" + the time in milliseconds + the file's own extension
// when it is a safe one, else `fallbackExtension`.
QString mediaSaveName(const QString& path, qint64 nowMs, const QString& fallbackExtension);

// Copies `path` into Downloads under `mediaSaveName`, never over an existing file (a numbered name is
// taken instead), then offers to reveal it; every failure shows its capsule. The copy runs on a worker
// (a video can be large), and what it shows afterwards needs `context` still there. The saved path,
// or none.
QCoro::Task<std::optional<QString>> saveMediaToDownloads(QWidget* context, QString path,
                                                         QString fallbackExtension);
// As saveMediaToDownloads, for a button: runs on its own and reports through its capsules.
void startMediaSave(QWidget* context, const QString& path, const QString& fallbackExtension);
