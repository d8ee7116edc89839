#pragma once

#include "util/text_editing_value.h"

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

// A text budget that weighs wide characters: a UTF-16 code unit above U+00FF costs 3, any other unit 1
// (so a Chinese character costs 3 and an emoji outside the BMP 6). Text past the budget is cut before
// the first unit that would exceed it; a cut never leaves half of a surrogate pair behind.
class MixedLengthFormatter {
public:
    explicit MixedLengthFormatter(int maxLength) : _maxLength(maxLength) {}

    int maxLength() const { return _maxLength; }

    static int cost(const QString& text);
    // The new value when it fits, else the cut text with the cursor at its end and no composing range.
    TextEditingValue applyBudget(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;

    // Keeps the field's text within the budget as the user edits it.
    void attach(QLineEdit* field) const;
    void attach(QPlainTextEdit* field) const;
    void attach(QTextEdit* field) const;

private:
    int _maxLength;
};
