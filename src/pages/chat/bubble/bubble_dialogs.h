#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class Button;
class QLabel;
class MenuRows;

// The pieces the bubble's actions open. Each content widget closes its own modal route with the
// value its caller reads; nothing here talks to the core library.

// One row of a bubble sheet: a label (and an optional leading glyph), reachable with the keyboard.
class SheetRow : public QWidget {
    Q_OBJECT
    // A property, so that a change of language reaches the rows of a sheet that is open.
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    SheetRow(const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString& text);
    void setDanger(bool danger) { _danger = danger; }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _text;
    bool _danger = false;
};

// The action sheet's content: the reactions strip and the rows. Closes its route with the chosen
// emoji (a text starting with "emoji:") or row index; the arrow keys move between entries.
class MessageMenu : public QWidget {
    Q_OBJECT

public:
    MessageMenu(const QStringList& emoji, const QStringList& rows, QWidget* parent = nullptr);
    QList<SheetRow*> rowWidgets() const { return _rows; }
    QList<QWidget*> emojiWidgets() const { return _emoji; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QList<QWidget*> _emoji;
    QList<SheetRow*> _rows;
    MenuRows* _rowsArea;
};

// The failure sheet's content: the red header and its rows; closes with the row index.
class FailureSheetContent : public QWidget {
    Q_OBJECT

public:
    FailureSheetContent(const QStringList& rows, QWidget* parent = nullptr);
    QList<SheetRow*> rowWidgets() const { return _rows; }

private:
    QList<SheetRow*> _rows;
};

// The edit dialog: the text in a field kept within the composer's budget; closes with the field's
// text on Confirm, with nothing on Cancel.
class EditMessageDialog : public QWidget {
    Q_OBJECT

public:
    EditMessageDialog(const QString& text, int budget, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return _field; }
    Button* confirmButton() const { return _confirm; }

private:
    QPlainTextEdit* _field;
    Button* _confirm;
};

// The quote selector: the text, selectable; Reply is enabled only while some of it is selected, and
// closes with the selected part.
class QuoteSelectorDialog : public QWidget {
    Q_OBJECT

public:
    QuoteSelectorDialog(const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* text() const { return _text; }
    Button* replyButton() const { return _reply; }
    QString selectedText() const { return _selectedText; }

private:
    QPlainTextEdit* _text;
    Button* _reply;
    QString _selectedText;
};

// The error details dialog of a failed message; closes with true for Retry send.
class ErrorDetailsDialog : public QWidget {
    Q_OBJECT

public:
    ErrorDetailsDialog(const QString& error, bool canRetry, QWidget* parent = nullptr);
};

// The full-screen page of a message's text, selectable, with a copy action in its bar.
class SelectableTextPage : public QWidget {
    Q_OBJECT

public:
    SelectableTextPage(const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* view() const { return _view; }
    void copyAll();

private:
    QString _text;
    QPlainTextEdit* _view;
};
