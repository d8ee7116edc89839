/*
 * Builds two small widgets that the group screens share, a search field and a caption label. Each
 * is created with the given parent, so Qt's parent ownership deletes it along with that widget.
 */
#include "pages/groups/group_form_fields.h"

#include <QAction>
#include <QIcon>

#include "theme/theme.h"
#include "ui/filled_text_field.h"
#include "ui/query_escape.h"
#include "ui/shell_icon_view.h"
#include "ui/styled_label.h"

namespace GroupFormFields {

FilledTextField* searchField(const QString& hint, const QString& name, QWidget* parent) {
    auto* field = new FilledTextField(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(true);
    // A query typed to find something is cleared by Escape before Escape closes the page.
    clearQueryOnEscape(field);
    const ThemeTokens& t = Theme::of(parent);
    // The search mark is drawn at the parent's device pixel ratio so it stays sharp on dense
    // screens; with no parent the ratio falls back to 1.
    field->addAction(QIcon(ShellIconView::pixmap(ShellIcon::Search, 20, t.input.iconColor,
                                                 parent != nullptr ? parent->devicePixelRatioF() : 1.0)),
                     QLineEdit::LeadingPosition);
    return field;
}

QWidget* caption(const QString& text, QWidget* parent) {
    return new StyledLabel(
        text,
        [](const ThemeTokens& t) {
            TextStyle s = t.labelMedium;
            s.color = t.onSurfaceVariant;
            return s;
        },
        parent);
}

}  // namespace GroupFormFields
