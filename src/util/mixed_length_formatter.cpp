/*
 * Weighs text by a per-unit cost and trims it to a budget, then hooks that trimming into Qt
 * editors. applyBudget sums costs unit by unit and cuts at the first unit that overflows; the
 * line-edit hook runs it on each user edit, the document hook on each text change. Each hook
 * copies the formatter into its lambda, so the budget is fixed at attach time.
 */
#include "util/mixed_length_formatter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

namespace {

int unitCost(QChar unit) {
    // Example: "a" and "é" (U+00E9) cost 1 each, "中" costs 3.
    return unit.unicode() > 0xFF ? 3 : 1;
}

// Applies the budget to a document-backed editor after each change.
template <typename Edit>
void attachToDocument(Edit* field, MixedLengthFormatter formatter) {
    QObject::connect(field, &Edit::textChanged, field, [field, formatter] {
        const QString text = field->toPlainText();
        // Checking the cost first leaves a fitting document and its cursor untouched.
        if (MixedLengthFormatter::cost(text) <= formatter.maxLength()) {
            return;
        }
        const TextEditingValue cut = formatter.applyBudget({}, TextEditingValue{text, 0, 0, -1, -1});
        // Blocks textChanged during the rewrite so this handler does not run again on its own
        // write.
        const QSignalBlocker block(field);
        field->setPlainText(cut.text);
        QTextCursor c = field->textCursor();
        c.setPosition(cut.selectionExtent);
        field->setTextCursor(c);
    });
}

}  // namespace

int MixedLengthFormatter::cost(const QString& text) {
    int sum = 0;
    for (const QChar unit : text) {
        sum += unitCost(unit);
    }
    return sum;
}

TextEditingValue MixedLengthFormatter::applyBudget(const TextEditingValue&,
                                                   const TextEditingValue& newValue) const {
    int sum = 0;
    const QString& text = newValue.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        sum += unitCost(text[i]);
        if (sum > _maxLength) {
            // Cutting at i drops the unit that overflowed: with budget 4, "ab中" sums 1, 2, 5, so
            // the cut is "ab" with the cursor at 2.
            qsizetype end = i;
            // Keeping a lone high surrogate would leave broken text; the pair goes as a whole.
            if (end > 0 && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate()) {
                --end;
            }
            TextEditingValue cut;
            cut.text = text.left(end);
            cut.selectionBase = cut.selectionExtent = static_cast<int>(end);
            return cut;
        }
    }
    return newValue;
}

void MixedLengthFormatter::attach(QLineEdit* field) const {
    const MixedLengthFormatter formatter = *this;
    QObject::connect(field, &QLineEdit::textEdited, field, [field, formatter](const QString& text) {
        const TextEditingValue before{text, field->cursorPosition(), field->cursorPosition(), -1, -1};
        const TextEditingValue after = formatter.applyBudget({}, before);
        // Rewrites only when a cut happened, so an edit that fits keeps the user's cursor.
        if (after.text != text) {
            field->setText(after.text);
            field->setCursorPosition(after.selectionExtent);
        }
    });
}

void MixedLengthFormatter::attach(QPlainTextEdit* field) const {
    attachToDocument(field, *this);
}

void MixedLengthFormatter::attach(QTextEdit* field) const {
    attachToDocument(field, *this);
}
