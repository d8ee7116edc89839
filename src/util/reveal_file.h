#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

// Shows `path` selected in the file manager and completes when the request has been answered. On Linux
// it asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) and falls back to
// opening the containing folder; on macOS it runs "open -R". The path is always passed as one
// argument, never through a shell. Answers false when nothing took the request.
QCoro::Task<bool> revealInFinder(QString path);

// What the user is told when nothing showed the file: that no file manager answered, and the folder
// that holds it, so that it can be found by hand.
QString revealFailedText(const QString& path);

// The same, telling the user over `context` when nothing could show the file, or over `fallback` when
// `context` is gone by then: a snack bar's action is tapped after the widget that saved the file may
// have gone (a sheet that closed, a rebuilt row, the bar itself), so it passes that widget's window.
QCoro::Task<> revealInFinderOrSay(QPointer<QWidget> context, QString path, QPointer<QWidget> fallback = {});

// What answers revealInFinder: the desktop, unless a test installed an answer of its own (nothing:
// the desktop again).
using RevealAnswer = std::function<QCoro::Task<bool>(QString path)>;
void setRevealAnswer(RevealAnswer answer);

// The URI the file manager is asked to show, and the folder the fallback opens.
QUrl revealUri(const QString& path);
QUrl revealFallbackFolder(const QString& path);
