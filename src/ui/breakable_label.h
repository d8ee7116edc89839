#pragma once

#include "ui/styled_label.h"

// A long id or key shown with a break chance every 16 characters, so that it wraps in a narrow column,
// and selectable. The break chances are display only: every way of copying from it (the copy keys,
// its context menu, the selection the desktop keeps for a middle click) gives the characters of the
// value alone.
class BreakableLabel : public StyledLabel {
    Q_OBJECT

public:
    explicit BreakableLabel(StylePick pick, QWidget* parent = nullptr);

    // Shows `value` with its break chances; `placeholder` instead while it is empty.
    void setValue(const QString& value, const QString& placeholder = {});
    QString value() const { return _value; }
    // The part of the value the selection covers; the shown text itself when it is not the value.
    QString selectedValue() const;

    // The value as shown: one zero-width space after every 16 characters but the last.
    static QString withBreaks(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void copySelection() const;
    void keepSelectionForMiddleClick() const;

    QString _value;
};
