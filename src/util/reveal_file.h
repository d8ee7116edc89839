#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

// Shows `path` selected in the file manager and completes when the request has been answered. On Linux
// it asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) and falls back to
// opening the containing folder; on macOS it runs "open -R". The path is always passed as one
// argument, never through a shell. Answers false when nothing took the request.
QCoro::Task<bool> revealInFinder(QString path);

// The same, telling the user in `context`'s window when nothing could show the file.
QCoro::Task<> revealInFinderOrSay(QPointer<QWidget> context, QString path);

// The URI the file manager is asked to show, and the folder the fallback opens.
QUrl revealUri(const QString& path);
QUrl revealFallbackFolder(const QString& path);
