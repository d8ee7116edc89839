/*
 * Builds the body shared by picker dialogs. make() returns an unparented box with a padded column
 * and hands the column back through its out-parameter. addActions() appends a right-aligned Cancel
 * and Confirm row to that column, so it is called after the content is added. Both buttons close
 * the ModalRoute found for the box; Confirm passes the value `confirmed` returns at the moment of
 * the click.
 */
#include "ui/picker_dialog_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/button.h"
#include "ui/modal_route.h"

namespace PickerDialogFrame {

QWidget* make(const QString& objectName, QVBoxLayout** column) {
    auto* box = new QWidget();
    box->setObjectName(objectName);
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(20, 20, 20, 12);
    (*column)->setSpacing(12);
    return box;
}

void addActions(QWidget* box, QVBoxLayout* column, const QString& cancelLabel, const QString& confirmLabel,
                const std::function<QVariant()>& confirmed) {
    auto* row = new QHBoxLayout();
    // The stretch pushes both buttons to the right edge.
    row->addStretch(1);
    auto* cancel = new Button(cancelLabel, Button::Kind::Text, box);
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    auto* confirm = new Button(confirmLabel, Button::Kind::Text, box);
    confirm->setObjectName(QStringLiteral("pickerConfirm"));
    // With the box as context, the connection ends with the box; a click does nothing when no
    // route holds it.
    QObject::connect(cancel, &QPushButton::clicked, box, [box] {
        if (ModalRoute* route = ModalRoute::of(box)) {
            route->close();
        }
    });
    // `confirmed` is copied into the lambda, so the caller's function need not outlive this call.
    QObject::connect(confirm, &QPushButton::clicked, box, [box, confirmed] {
        if (ModalRoute* route = ModalRoute::of(box)) {
            route->close(confirmed());
        }
    });
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
}

}  // namespace PickerDialogFrame
