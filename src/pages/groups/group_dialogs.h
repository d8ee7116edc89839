#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"

class QWidget;

// The dialogs of the group screens.
namespace GroupDialogs {

// The slow-mode choices by label; the chosen seconds, or nothing when dismissed.
QCoro::Task<std::optional<int>> chooseSlowMode(QWidget* context);

// A confirmation whose confirming action runs `run` while the dialog stays open: a refusal shows the
// reply's message and the dialog stays for another try or Cancel; success closes it. The confirming
// button is disabled while the call runs, so it runs once at a time. A dialog dismissed while the call
// runs still waits for it: its success counts, and its refusal is shown over `context`.
struct Confirm {
    QString title;
    QString body;
    QString confirmLabel;
    bool destructive = false;
    std::function<QCoro::Task<RespStatus>()> run;
};
// True when `run` succeeded; false when cancelled, refused, or dismissed before anything was sent.
QCoro::Task<bool> confirmAndRun(QWidget* context, Confirm spec);

}  // namespace GroupDialogs
