#pragma once

#include <QPushButton>

// The one push button of the toolkit, in three kinds; its look comes from the theme's style sheet.
// It shows its text as written: an "&" (catalogue texts such as "Verify & Delete" hold one) is a
// character, never the mark of a keyboard shortcut, which would hide it, underline the letter after it
// and let Alt and that letter press the button.
class Button : public QPushButton {
    Q_OBJECT
    // In place of QAbstractButton's: the text as given, which the language switch finds in the
    // catalogue and sets again through setText.
    Q_PROPERTY(QString text READ label WRITE setText)

public:
    enum class Kind { Raised, Text, Destructive };

    explicit Button(const QString& text, Kind kind = Kind::Raised, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }

    // Takes the place of QAbstractButton::setText: the button shows `text` as written.
    void setText(const QString& text);
    // The text as given to setText; text() holds it in the escaped form Qt draws.
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind _kind;
    QString _label;
};

// `text` as a button or a menu entry shows it as written: each "&" doubled, so none marks a shortcut.
// The text itself (not a copy) when it holds none, so the language switch still knows it.
QString literalLabel(const QString& text);
