/*
 * Builds a picker box holding one large hours-and-minutes editor, shows it as a modal dialog, and
 * turns the answer into a QTime or nothing.
 */
#include "ui/time_picker_dialog.h"

#include <QTimeEdit>
#include <QVBoxLayout>

#include "ui/modal_dialog.h"
#include "ui/picker_dialog_frame.h"

QWidget* TimePickerDialog::build(const Spec& spec) {
    QVBoxLayout* column = nullptr;
    QWidget* box = PickerDialogFrame::make(QStringLiteral("timePickerDialog"), &column);
    auto* edit = new QTimeEdit(box);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setAlignment(Qt::AlignCenter);
    QFont big = edit->font();
    big.setPixelSize(32);
    edit->setFont(big);
    edit->setMinimumWidth(180);
    if (spec.earliest) {
        edit->setMinimumTime(*spec.earliest);
    }
    // An initial time before earliest opens at earliest: initial 08:00 with earliest 09:30 opens
    // at 09:30.
    edit->setTime(spec.earliest && spec.initial < *spec.earliest ? *spec.earliest : spec.initial);
    column->addWidget(edit, 0, Qt::AlignHCenter);
    PickerDialogFrame::addActions(box, column, spec.cancelLabel, spec.confirmLabel, [edit] {
        const QTime t = edit->time();
        // Seconds and milliseconds are dropped, so the answer is always whole minutes.
        return QVariant(QTime(t.hour(), t.minute()));
    });
    return box;
}

QCoro::Task<std::optional<QTime>> TimePickerDialog::show(QWidget* context, Spec spec) {
    const QVariant picked = co_await ModalDialog::show(context, build(spec), true);
    // Anything other than a valid time, such as an empty variant, is answered with nothing.
    if (!picked.isValid() || !picked.toTime().isValid()) {
        co_return std::nullopt;
    }
    co_return picked.toTime();
}
