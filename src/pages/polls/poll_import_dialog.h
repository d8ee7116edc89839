#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

class QWidget;

// The import dialog of the poll form: the format line and a text field prefilled with `initial`.
// Answers the field's text when confirmed, nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askPollImport(QWidget* context, QString initial);
// The dialog's content without showing it (for galleries).
QWidget* buildPollImportDialog(const QString& initial);
