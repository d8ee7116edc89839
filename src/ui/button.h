#pragma once

#include <QPushButton>

// The one push button of the toolkit, in three kinds; its look comes from the theme's style sheet.
class Button : public QPushButton {
    Q_OBJECT

public:
    enum class Kind { Raised, Text, Destructive };

    explicit Button(const QString& text, Kind kind = Kind::Raised, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }

private:
    Kind _kind;
};
