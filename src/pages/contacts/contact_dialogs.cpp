/*
 * Builds the two modal dialogs of the contact screens, a friend request with a message and a
 * remark editor, and awaits their answer. Each dialog body is laid out by dialogBody, gets Cancel
 * and a confirm button from addActions, and is shown with ModalDialog::show. The confirm button
 * closes the modal route with a value read from the field at that moment, while Cancel closes it
 * with no value. An invalid QVariant from the route therefore means cancelled or dismissed, and it
 * becomes std::nullopt.
 */
#include "pages/contacts/contact_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/contacts/contact_rules.h"
#include "pages/shell/screen_parts.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"
#include "util/mixed_length_formatter.h"

namespace ContactDialogs {

namespace {

// Creates the parentless dialog body with its title and hands its column back through `column`.
// The caller adds its fields between the title and the button row that addActions appends last.
QWidget* dialogBody(const QString& title, QVBoxLayout** column) {
    auto* body = new QWidget();
    body->setMinimumWidth(340);
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(24, 20, 24, 16);
    c->setSpacing(12);
    c->addWidget(ScreenParts::text(title, body, [](const ThemeTokens& t) { return t.dialog.title; }));
    *column = c;
    return body;
}

// Appends a right-aligned Cancel and confirm row. `result` is called only when the confirm button
// is clicked, so the value reflects the field as it then stands. The row must be added after all
// fields so that it sits at the bottom.
void addActions(QWidget* body, QVBoxLayout* column, const QString& okLabel, const QString& okName,
                std::function<QVariant()> result) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new Button(l10n().cancel(), Button::Kind::Text, body);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    auto* ok = new Button(okLabel, Button::Kind::Raised, body);
    ok->setObjectName(okName);
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    // Closing without a value is what the callers read as cancelled. When the body is not inside a
    // modal route, the click does nothing.
    QObject::connect(cancel, &QAbstractButton::clicked, body, [body] {
        if (ModalRoute* route = ModalRoute::of(body)) {
            route->close();
        }
    });
    QObject::connect(ok, &QAbstractButton::clicked, body, [body, result] {
        if (ModalRoute* route = ModalRoute::of(body)) {
            route->close(result());
        }
    });
}

// The text cut after `max` grapheme clusters.
QString cutGraphemes(const QString& text, int max) {
    // Walks the grapheme boundaries in order, counting each one reached, and at the max-th
    // boundary cuts the text at its position. Example: with max 2 and "a" followed by an emoji of
    // two UTF-16 units and "b", boundaries fall after "a" and after the emoji, so three units are
    // kept. Text with fewer graphemes comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) {
        if (++count == max) {
            return text.left(finder.position());
        }
    }
    return text;
}

}  // namespace

QCoro::Task<std::optional<QString>> askFriendRequest(QWidget* context, QString nickname,
                                                     QString initialMessage) {
    QVBoxLayout* column = nullptr;
    QWidget* body = dialogBody(l10n().sendFriendRequest(), &column);
    body->setObjectName(QStringLiteral("friendRequestDialog"));
    column->addWidget(ScreenParts::text(l10n().addAsFriendConfirm(nickname), body,
                                        [](const ThemeTokens& t) { return t.dialog.content; }));
    column->addWidget(ScreenParts::secondaryText(l10n().verificationMessage(), body, 12));
    auto* field = new QPlainTextEdit(body);
    // Tab goes on to the next control; a tab character has no place in this text.
    field->setTabChangesFocus(true);
    field->setObjectName(QStringLiteral("requestMessage"));
    field->setFixedHeight(84);
    MixedLengthFormatter(ContactRules::kRequestMessageBudget).attach(field);
    field->setPlainText(initialMessage);
    // What is typed adds to the greeting offered, after it.
    field->moveCursor(QTextCursor::End);
    column->addWidget(field);
    addActions(body, column, l10n().send(), QStringLiteral("dialogSend"),
               [field] { return QVariant(field->toPlainText().trimmed()); });
    field->setFocus();
    // Suspends until the route closes. `field` is read only inside the confirm callback, which
    // runs before this resumes.
    const QVariant result = co_await ModalDialog::show(context, body);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toString();
}

QCoro::Task<std::optional<QString>> askRemark(QWidget* context, QString current) {
    QVBoxLayout* column = nullptr;
    QWidget* body = dialogBody(l10n().remark(), &column);
    body->setObjectName(QStringLiteral("remarkDialog"));
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("remarkField"));
    field->setPlaceholderText(l10n().remark());
    // The stored remark is cut too, so the dialog never opens over the limit.
    field->setText(cutGraphemes(current, ContactRules::kRemarkGraphemes));
    // Cut by characters as the user sees them, so an emoji is never split.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        // Only edits made by the user reach here. setText below does not emit textEdited, so this
        // handler does not run again on its own change.
        const QString cut = cutGraphemes(text, ContactRules::kRemarkGraphemes);
        if (cut != text) {
            // The cursor stays where it was unless the cut text is now shorter than that. Example:
            // a paste that leaves the cursor at 35 in a text cut to 30 units puts it at 30.
            const int cursor = std::min(field->cursorPosition(), static_cast<int>(cut.size()));
            field->setText(cut);
            field->setCursorPosition(cursor);
        }
    });
    column->addWidget(field);
    addActions(body, column, l10n().save(), QStringLiteral("dialogSave"),
               [field] { return QVariant(field->text().trimmed()); });
    field->setFocus();
    const QVariant result = co_await ModalDialog::show(context, body);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toString();
}

}  // namespace ContactDialogs
