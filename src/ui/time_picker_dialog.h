#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QTime>
#include <optional>

class QWidget;

// An hour and a minute in an in-window dialog, starting at `initial`; with `earliest` no earlier time
// can be chosen (a day that has begun offers only what is left of it). Answers the picked time, or
// nothing when cancelled.
class TimePickerDialog {
public:
    struct Spec {
        QTime initial;
        std::optional<QTime> earliest;
        QString cancelLabel;
        QString confirmLabel;
    };
    static QCoro::Task<std::optional<QTime>> show(QWidget* context, Spec spec);
    static QWidget* build(const Spec& spec);
};
