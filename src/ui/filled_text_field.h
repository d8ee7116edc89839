#pragma once

#include <QLineEdit>

// The one single-line text field: filled, radius 24, no border at rest, a 1.5 px primary border when
// focused and an error-coloured one while an error is set; a bare form for titles. The look is in the
// theme's style sheet.
class FilledTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit FilledTextField(QWidget* parent = nullptr);

    void setError(bool error);
    // The bare form for a field that is a page's title: no fill, no border, focused or not.
    void setBare(bool bare);
    bool hasError() const { return property("error").toBool(); }
};
