#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class QVBoxLayout;
class QWidget;

// The shared frame of the picker dialogs: a padded column with a Cancel / Confirm row at its foot;
// Cancel closes the dialog with a null value, Confirm with what `confirmed` answers.
namespace PickerDialogFrame {

QWidget* make(const QString& objectName, QVBoxLayout** column);
void addActions(QWidget* box, QVBoxLayout* column, const QString& cancelLabel, const QString& confirmLabel,
                const std::function<QVariant()>& confirmed);

}  // namespace PickerDialogFrame
