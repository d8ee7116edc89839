#pragma once

#include <QLabel>
#include <functional>

#include "theme/theme_tokens.h"

// A label drawn in one of the theme's text styles; it follows a change of theme by itself.
class StyledLabel : public QLabel {
    Q_OBJECT

public:
    using StylePick = std::function<TextStyle(const ThemeTokens&)>;

    StyledLabel(const QString& text, StylePick pick, QWidget* parent = nullptr);

    void setStylePick(StylePick pick);
    void restyle();
    // One line cut with an ellipsis to whatever width the layout gives; text() stays the whole text.
    // Such a label asks for no width of its own, so a long name never pushes its neighbours out.
    void setElideMode(Qt::TextElideMode mode);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StylePick _pick;
    Qt::TextElideMode _elide = Qt::ElideNone;
};
