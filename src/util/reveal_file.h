#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

// Shows `path` selected in the file manager and completes when the request has been answered. On Linux
// it asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) and falls back to
// opening the containing folder; on macOS it runs "open -R". The path is always passed as one
// argument, never through a shell. Failures are not reported.
QCoro::Task<> revealInFinder(QString path);

// The URI the file manager is asked to show, and the folder the fallback opens.
QUrl revealUri(const QString& path);
QUrl revealFallbackFolder(const QString& path);
