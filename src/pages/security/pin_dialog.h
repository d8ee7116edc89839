#pragma once

#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

// The PIN dialogs of the settings: one obscured field per label (digits only, at most six), Cancel and
// Confirm. Confirm runs `action` with the trimmed texts; both buttons wait while it runs, and the
// dialog closes only when it answers true.
class PinDialog {
public:
    using Action = std::function<QCoro::Task<bool>(QStringList texts)>;
    static QCoro::Task<void> show(QWidget* context, QString title, QStringList labels, Action action);
};
