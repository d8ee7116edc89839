/*
 * Builds and shows a modal dialog where the user pastes a whole poll as text.
 * buildPollImportDialog makes the widget. askPollImport shows it and turns the dialog's result
 * into the field's text, or into nothing.
 */
#include "pages/polls/poll_import_dialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/modal_dialog.h"
#include "ui/picker_dialog_frame.h"

QWidget* buildPollImportDialog(const QString& initial) {
    const ThemeTokens& t = Theme::current().tokens;
    const AppLocalizations& l = l10n();
    QVBoxLayout* column = nullptr;
    // make fills column with the frame's layout, and every widget below is added to it.
    QWidget* box = PickerDialogFrame::make(QStringLiteral("pollImportDialog"), &column);
    box->setMinimumWidth(360);
    auto* title = new QLabel(l.importFromText(), box);
    title->setFont(t.dialog.title.font());
    column->addWidget(title);
    auto* format = new QLabel(l.pollImportFormat(), box);
    format->setWordWrap(true);
    // Plain text keeps the catalogue's format line from being read as rich text.
    format->setTextFormat(Qt::PlainText);
    QPalette pal = format->palette();
    pal.setColor(QPalette::WindowText, t.onSurfaceVariant);
    format->setPalette(pal);
    column->addWidget(format);
    auto* field = new QPlainTextEdit(box);
    // Tab goes on to the next control; a tab character has no place in this text.
    field->setTabChangesFocus(true);
    field->setObjectName(QStringLiteral("pollImportText"));
    // The placeholder shows the expected layout: the question, a blank line, an optional
    // description, a blank line, then one lettered option per line.
    field->setPlaceholderText(l.question() + QStringLiteral("\n\n") + l.descriptionOptional() +
                              QStringLiteral("\n\nA. ...\nB. ...\nC. ..."));
    // The height follows the font: between 6 and 12 lines, plus 12 px.
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(6 * line + 12);
    field->setMaximumHeight(12 * line + 12);
    field->setPlainText(initial);
    column->addWidget(field);
    // The confirm action's value is the field's text at the moment of confirming; askPollImport
    // reads it back with toString.
    PickerDialogFrame::addActions(box, column, l.cancel(), l.confirm(),
                                  [field] { return QVariant(field->toPlainText()); });
    return box;
}

QCoro::Task<std::optional<QString>> askPollImport(QWidget* context, QString initial) {
    const QVariant result = co_await ModalDialog::show(context, buildPollImportDialog(initial), true);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toString();
}
