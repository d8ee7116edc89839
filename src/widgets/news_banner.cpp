/*
 * Builds one announcement banner as a row layout holding a wrapping label and a close button,
 * while the campaign icon and the outside-link mark are painted into space the layout leaves free.
 * The label lets mouse events through, so a press on the text reaches the banner itself. With a
 * link, both a left release inside the banner and the FocusRing tap target emit opened; the close
 * button emits closed.
 */
#include "widgets/news_banner.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/shell_icons.h"
#include "ui/styled_label.h"

namespace {
constexpr int kIconArea = 40;
constexpr int kLinkArea = 22;
}  // namespace

NewsBanner::NewsBanner(const QString& text, bool hasLink, QWidget* parent)
    : QWidget(parent), _hasLink(hasLink) {
    setObjectName(QStringLiteral("newsBanner"));
    auto* row = new QHBoxLayout(this);
    // The 40 pixel left margin is the space the campaign icon is painted into.
    row->setContentsMargins(kIconArea, 10, 4, 10);
    row->setSpacing(4);
    _text = new StyledLabel(
        text,
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.onSecondaryContainer;
            return s;
        },
        this);
    _text->setObjectName(QStringLiteral("newsBannerText"));
    _text->setWordWrap(true);
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_text, 1);
    if (hasLink) {
        // Leaves 22 pixels before the close button for the link mark that paintEvent draws there.
        row->addSpacing(kLinkArea);
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(this, [this] { emit opened(); });
    }
    _close = new IconButton(Icon::Close, 18, this);
    _close->setObjectName(QStringLiteral("newsBannerClose"));
    _close->setFixedSize(32, 32);
    // Replaces the pointing cursor the banner takes when it has a link.
    _close->setCursor(Qt::ArrowCursor);
    row->addWidget(_close, 0, Qt::AlignVCenter);
    connect(_close, &QAbstractButton::clicked, this, &NewsBanner::closed);
}

QString NewsBanner::text() const {
    return _text->text();
}

void NewsBanner::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release still inside the banner counts, so dragging off it before releasing
    // opens nothing.
    if (_hasLink && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit opened();
    }
}

void NewsBanner::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.secondaryContainer;
    fill.setAlphaF(0.7f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QColor fg = t.onSecondaryContainer;
    ShellIcons::paint(p, ShellIcon::Campaign, QRectF(12, height() / 2.0 - 10, 20, 20), fg);
    if (_hasLink) {
        // The mark's place follows the close button's laid-out geometry and falls inside the
        // spacing left before it.
        const int x = _close->geometry().left() - kLinkArea;
        ShellIcons::paint(p, ShellIcon::OpenInNew, QRectF(x + 3, height() / 2.0 - 8, 16, 16), fg);
    }
}
