#pragma once

#include <QLineEdit>

// The one single-line text field: filled, radius 24, no border at rest, a 1.5 px primary border when
// focused and an error-coloured one while an error is set. The look is in the theme's style sheet.
class FilledTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit FilledTextField(QWidget* parent = nullptr);

    void setError(bool error);
    bool hasError() const { return property("error").toBool(); }
};
