#pragma once

#include <QTimer>

#include <functional>

#include "pages/shell/screen_parts.h"

class AppBar;
class QAbstractButton;
class QStackedLayout;
class QVBoxLayout;

// A card of the joining screens: a tap, a long press (held, or a secondary click) and a swipe from the
// end towards the start (a drag, or a horizontal wheel), each reported only when its handler is set.
class JoinCard : public ScreenParts::Card {
public:
    explicit JoinCard(QWidget* parent = nullptr);

    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void()> onSwipe;
    // Tints the card as picked.
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fireSwipe();

    QTimer _hold;
    QPoint _pressAt;
    int _dragX = 0;
    int _wheelX = 0;
    bool _pressed = false;
    bool _heldFired = false;
    bool _selected = false;
};

// The body of a list of cards: a spinner while loading, the empty block, or the cards in a scroll area
// with small gaps between them.
class JoinCardList : public QWidget {
public:
    JoinCardList(ContactsIcon emptyIcon, const QString& emptyText, const QString& emptyName, QWidget* parent);

    // Where new cards are made.
    QWidget* pane() const { return _pane; }
    void showLoading();
    void showEmpty();
    // Replaces the cards; the old ones go on the next turn of the loop, since the one whose tap asked
    // for this may still be inside its event.
    void setCards(const QList<QWidget*>& cards);

private:
    QStackedLayout* _stack;
    QWidget* _spinner;
    QWidget* _empty;
    QWidget* _scroll;
    QWidget* _pane;
    QVBoxLayout* _rows;
};

namespace JoinCards {

// A coloured line of text in a style of the theme (the card's status, the preview's labels).
StyledLabel* label(const QString& text, QWidget* parent, qreal size, int weight,
                   std::function<QColor(const ThemeTokens&)> colour);

// The bar's reload action of a list of cards: what a pull of the list would do on a touch screen.
QAbstractButton* refreshButton(AppBar* bar, const QString& objectName, std::function<void()> reload);

}  // namespace JoinCards
