#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "ui/icons.h"

class QWidget;
class TopCapsule;
class ActionSnackBar;

// Capsules at the top of the window: one at a time, a new one replaces the one shown at once. They
// return at once; nothing is awaited.
void showError(QWidget* context, const QString& message);
void showInfo(QWidget* context, const QString& message);
void showSuccess(QWidget* context, const QString& message);
void showWarning(QWidget* context, const QString& message);
void showTopCapsule(QWidget* context, const QString& message, const QColor& color, Icon icon);

// A bar at the bottom with one action; it stays until its action is pressed or another bar takes its
// place. It hides the bar shown before (which leaves first); of several calls while a bar leaves, only
// the newest bar follows it, so one bar is on screen at a time. Pressing the action hides the bar, then
// calls `onAction`.
void showActionSnackBar(QWidget* context, const QString& actionLabel, const QString& message,
                        std::function<void()> onAction);

// A plain bar at the bottom with a message and no action; it leaves by itself after `durationMs` (4 s
// unless told) and replaces like the action bar.
inline constexpr int kPlainSnackBarMs = 4000;
void showSnackBar(QWidget* context, const QString& message, int durationMs = kPlainSnackBarMs);

// The capsule and snack bar now shown, if any (for the screens' tests).
TopCapsule* currentTopCapsule();
ActionSnackBar* currentActionSnackBar();
