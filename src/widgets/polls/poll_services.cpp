/*
 * Holds one process-wide poll services table, filled from defaults on first use, and builds the
 * text shown for a refused poll request.
 */
#include "widgets/polls/poll_services.h"

#include <QDateTime>

#include "l10n/current_localizations.h"

PollServices PollServices::defaults() {
    PollServices s;
    s.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return s;
}

PollServices& PollServices::current() {
    // A function-local static: it is created once, on the first call, and every caller shares and
    // may change it.
    static PollServices services = defaults();
    return services;
}

QString pollFailureText(int code, const QString& message) {
    return message.isEmpty() ? l10n().operationFailed(QString::number(code)) : message;
}
