/*
 * Puts a calendar in the shared picker frame and shows it as a modal dialog. The confirm action
 * answers the calendar's selected date as a QVariant. show awaits the dialog and turns that answer
 * back into an optional date.
 */
#include "ui/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QVBoxLayout>

#include "ui/modal_dialog.h"
#include "ui/picker_dialog_frame.h"

QWidget* DatePickerDialog::build(const Spec& spec) {
    QVBoxLayout* column = nullptr;
    QWidget* box = PickerDialogFrame::make(QStringLiteral("datePickerDialog"), &column);
    auto* calendar = new QCalendarWidget(box);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(spec.first, spec.last);
    calendar->setSelectedDate(spec.initial);
    calendar->setMinimumSize(300, 240);
    column->addWidget(calendar);
    PickerDialogFrame::addActions(box, column, spec.cancelLabel, spec.confirmLabel,
                                  [calendar] { return QVariant(calendar->selectedDate()); });
    return box;
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::show(QWidget* context, Spec spec) {
    const QVariant picked = co_await ModalDialog::show(context, build(spec), true);
    // Cancelling or tapping outside yields an invalid QVariant; an answer that does not convert to
    // a valid date counts the same.
    if (!picked.isValid() || !picked.toDate().isValid()) {
        co_return std::nullopt;
    }
    co_return picked.toDate();
}
