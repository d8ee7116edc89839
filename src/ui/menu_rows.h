#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

// The rows of a menu sheet, in a column the keyboard walks. The keyboard starts on the first row with
// its mark showing, since Return presses what the keyboard is on; the up and down arrows move the mark
// (Home and End to the ends), and a row the mark reaches scrolls into view when the window is too short
// for every row. The pointer moving over a row gives it the keyboard, marked, as in a popup menu: the
// row under the pointer is the one Return presses, and the mouse and the keys move one mark. A letter
// typed while the menu is open is meant for the field the user typed in: the
// menu closes unanswered and the letter goes to where the keyboard goes back.
//
// The rows are the widgets of `content` that take the keyboard (a ListTile, a SheetRow, a button), in
// the order Tab visits them.
class MenuRows : public QScrollArea {
    Q_OBJECT

public:
    explicit MenuRows(QWidget* content, QWidget* parent = nullptr);

    // The rows the keyboard can be on now.
    QList<QWidget*> rows() const;
    // Gives the keyboard, marked, to the first row (or the last).
    void markFirst();
    void markLast();

    // The whole column's size: the sheet around the menu makes it shorter when the window is.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // Up was pressed on the first row: whatever lies above the rows (a strip of reactions) may take the
    // keyboard. With no receiver the mark stays on the first row.
    void leftAtTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void watch(QWidget* widget);
    bool step(QWidget* from, const QKeyEvent* event);
};

// The pointer moving over `row` gives it the keyboard with its mark, as an arrow would, for a menu's
// entry outside MenuRows (a strip of reactions): the entry under the pointer is the one Return presses.
void markUnderPointer(QWidget* row);

// A letter typed in a menu (text, no Ctrl, Alt or Meta) runs `closeMenu`, then goes to what has the
// keyboard once it closed. False, and nothing done, for any other key, which the menu keeps.
bool handLetterOn(const QKeyEvent* event, const std::function<void()>& closeMenu);

// Hands a letter typed in a menu on to the field the user typed in: closes the modal route that holds
// `inMenu` unanswered and gives the key to what has the keyboard once it closed. False for a key that is
// no letter (arrows, Return, Escape, shortcuts), which the menu keeps.
bool passLetterOn(QWidget* inMenu, const QKeyEvent* event);
