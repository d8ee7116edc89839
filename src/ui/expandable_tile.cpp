/*
 * Builds a collapsible card: a clickable header row on top, then an inner layout holding a
 * one-pixel divider and the caller's body widget. Clicking the header calls setExpanded, which
 * shows or hides the divider and the body together, flips the header's arrow, adjusts the inner
 * layout's bottom margin and emits expandedChanged. The header measures its wrapped title to
 * report a height for any width. The tile itself paints only the rounded card behind its children.
 */
#include "ui/expandable_tile.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/focus_ring.h"

namespace {

// The header: the leading glyph in the primary colour, the title in semi-bold, and the arrow that
// turns with the state.
class TileHeader : public QAbstractButton {
public:
    TileHeader(ExpandableTile::LeadingPainter leading, QWidget* parent)
        : QAbstractButton(parent), _leading(std::move(leading)) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        FocusRing::track(this);
    }
    bool expanded = false;

    QSize sizeHint() const override {
        const int w = std::max(200, width());
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const QFontMetrics fm(titleFont());
        // The text width matches paintEvent's layout of a 16 px margin, a 22 px glyph, a 12 px gap
        // and 40 px for the arrow, so for w = 300 the title wraps in 210 px, and never in less
        // than 40.
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(40, w - 16 - 22 - 12 - 40), 10000),
                                        Qt::TextWordWrap, text());
        // Adds 16 px above and below the text, with a 56 px floor so a one-line title still gets
        // the full row height.
        return std::max(56, r.height() + 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_leading) {
            _leading(p, QRectF(16, (height() - 22) / 2.0, 22, 22), t.primary);
        }
        p.setFont(titleFont());
        p.setPen(t.onSurface);
        const QRect textRect(16 + 22 + 12, 0, width() - (16 + 22 + 12) - 40, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
        // The arrow: down when collapsed, up when open.
        p.setPen(QPen(t.onSurfaceVariant, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(width() - 24, height() / 2.0);
        // With d = 3.5 the middle point sits below both ends and the arrow points down, and the
        // negative value flips it up.
        const qreal d = expanded ? -3.5 : 3.5;
        p.drawPolyline(QList<QPointF>{c + QPointF(-6, -d), c + QPointF(0, d), c + QPointF(6, -d)});
        FocusRing::paint(p, this, t.card.radius);
    }

private:
    QFont titleFont() const {
        QFont f = Theme::of(this).bodyMedium.font();
        f.setWeight(QFont::DemiBold);
        return f;
    }
    ExpandableTile::LeadingPainter _leading;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).divider.color);
    }
};

}  // namespace

ExpandableTile::ExpandableTile(LeadingPainter leading, const QString& title, QWidget* body, QWidget* parent)
    : QWidget(parent),
      _header(new TileHeader(std::move(leading), this)),
      _divider(new Divider(this)),
      _body(body) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    _header->setText(title);
    v->addWidget(_header);
    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(16, 0, 16, 16);
    inner->setSpacing(12);
    inner->addWidget(_divider);
    body->setParent(this);
    inner->addWidget(body);
    v->addLayout(inner);
    connect(_header, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
    _divider->hide();
    _body->hide();
    // Drops the 16 px bottom padding while collapsed, so a closed tile ends at its header;
    // setExpanded restores it on opening.
    inner->setContentsMargins(16, 0, 16, 0);
}

void ExpandableTile::setTitle(const QString& title) {
    _header->setText(title);
    // The header's height depends on how the title wraps, so the layout has to ask for it again.
    _header->updateGeometry();
}

QString ExpandableTile::title() const {
    return _header->text();
}

void ExpandableTile::setExpanded(bool expanded) {
    if (expanded == _expanded) {
        return;
    }
    _expanded = expanded;
    // The cast holds because the constructor always makes the header a TileHeader.
    static_cast<TileHeader*>(_header)->expanded = expanded;
    _divider->setVisible(expanded);
    _body->setVisible(expanded);
    // Item 1 of the outer layout is the inner layout added in the constructor, after the header at
    // item 0.
    if (auto* inner = qobject_cast<QVBoxLayout*>(layout()->itemAt(1)->layout())) {
        inner->setContentsMargins(16, 0, 16, expanded ? 16 : 0);
    }
    _header->update();
    emit expandedChanged(expanded);
}

void ExpandableTile::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.card.color);
    p.drawRoundedRect(rect(), t.card.radius, t.card.radius);
}
