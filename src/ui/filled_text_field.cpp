/*
 * A line edit whose look comes from style sheet selectors on its error and bare properties,
 * re-polished on each change.
 */
#include "ui/filled_text_field.h"

#include <QStyle>

FilledTextField::FilledTextField(QWidget* parent) : QLineEdit(parent) {
    setProperty("error", false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Unlike setError, it re-polishes even when the value is unchanged.
void FilledTextField::setBare(bool bare) {
    setProperty("bare", bare);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void FilledTextField::setError(bool error) {
    if (hasError() == error) {
        return;
    }
    setProperty("error", error);
    // Property selectors of a style sheet apply only after a re-polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
}
