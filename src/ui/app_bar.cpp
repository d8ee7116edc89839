/*
 * Lays out a page's top bar as a horizontal row: back button, stretching title, then actions
 * appended at the right. Pressing back emits backPressed and then pops the nearest Navigator, if
 * there is one. Unless setBackVisible has forced it, the back button's visibility is decided on
 * each show from the navigator, and placeTitle adjusts the left margin to match. showOverMedia
 * switches both the painted background and the title's style to the media colours.
 */
#include "ui/app_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "theme/theme.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/styled_label.h"

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(4, 0, 8, 0);
    _row->setSpacing(4);
    _back = new IconButton(Icon::Back, 24, this);
    _back->setObjectName(QStringLiteral("appBarBack"));
    _title = new StyledLabel(
        title, [](const ThemeTokens& t) { return t.appBar.title; }, this);
    _title->setObjectName(QStringLiteral("appBarTitle"));
    _row->addWidget(_back);
    _row->addWidget(_title, 1);
    connect(_back, &QAbstractButton::clicked, this, [this] {
        // backPressed is emitted before the pop, so listeners run while the page is still on the
        // navigator.
        emit backPressed();
        if (Navigator* nav = Navigator::of(this)) {
            nav->pop();
        }
    });
    setFixedHeight(Theme::of(this).appBar.height);
}

void AppBar::setTitle(const QString& title) {
    _title->setText(title);
}

QString AppBar::title() const {
    return _title->text();
}

void AppBar::setBackVisible(bool visible) {
    // Once forced, showEvent no longer changes the back button's visibility.
    _backForced = true;
    _back->setVisible(visible);
    placeTitle();
}

void AppBar::placeTitle() {
    // Without the back button the title keeps the page's margin instead of touching the edge.
    _row->setContentsMargins(_back->isVisibleTo(this) ? 4 : 16, 0, 8, 0);
}

void AppBar::showOverMedia() {
    _onMedia = true;
    _title->setStylePick([](const ThemeTokens& t) {
        TextStyle s = t.appBar.title;
        s.color = t.onMedia;
        return s;
    });
    _back->setColor(Theme::of(this).onMedia);
    update();
}

void AppBar::addAction(QWidget* action) {
    // Tab reads the bar from the left: an action comes right after the bar's control before it,
    // whenever the page made it, not after everything the page built first.
    QWidget* before = _back;
    // The last tab-focusable widget already in the row becomes the anchor, so actions chain in row
    // order; with none, the back button is the anchor.
    for (int i = 0; i < _row->count(); ++i) {
        QWidget* w = _row->itemAt(i)->widget();
        if (w != nullptr && w != action && (w->focusPolicy() & Qt::TabFocus) != 0) {
            before = w;
        }
    }
    _row->addWidget(action);
    if ((action->focusPolicy() & Qt::TabFocus) != 0) {
        QWidget::setTabOrder(before, action);
    }
}

void AppBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_backForced) {
        Navigator* nav = Navigator::of(this);
        // Back shows only when the navigator holds more than one page and this bar is not inside
        // its first page.
        _back->setVisible(nav != nullptr && nav->depth() > 1 && nav->pageAt(0) != nullptr &&
                          !nav->pageAt(0)->isAncestorOf(this));
    }
    placeTitle();
}

void AppBar::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    // The colours are read from the theme at each paint, so a theme change needs only a repaint.
    p.fillRect(rect(), _onMedia ? t.mediaBackground : t.appBar.background);
}
