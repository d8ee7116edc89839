#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QString>
#include <optional>

class QWidget;

// A calendar in an in-window dialog: one day between `first` and `last`, starting at `initial`.
// Answers the picked day, or nothing when cancelled or dismissed by a tap outside.
class DatePickerDialog {
public:
    struct Spec {
        QDate initial;
        QDate first;
        QDate last;
        QString cancelLabel;
        QString confirmLabel;
    };
    static QCoro::Task<std::optional<QDate>> show(QWidget* context, Spec spec);
    // The dialog's content without showing it (for galleries).
    static QWidget* build(const Spec& spec);
};
