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
    // Such a label asks for no width of its own, so a long name never pushes its neighbours out, and
    // for the height of one line however many lines the text holds.
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The height of the one line an elided label shows, its margins included.
    int oneLineHeight() const;

    StylePick _pick;
    Qt::TextElideMode _elide = Qt::ElideNone;
};
