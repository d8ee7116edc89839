/*
 * Paints each member row by hand from the model's row data and roles in a fixed 60-pixel row:
 * background with hover or selection tint, an optional check box, the avatar with an administrator
 * badge, the name with an optional second line, an optional trailing shield or progress arc, and a
 * divider. The flags set on the delegate decide which parts appear. avatarRect is shared with the
 * pane, so its avatar hit test matches where the avatar is drawn.
 */
#include "pages/groups/member_row_delegate.h"

#include <QPainter>
#include <QPainterPath>

#include "l10n/current_localizations.h"
#include "pages/groups/member_list_model.h"
#include "theme/theme.h"
#include "widgets/avatar_painter.h"

namespace {

void paintCheckBox(QPainter& p, const QRectF& box, bool checked, bool enabled, const ThemeTokens& t) {
    // Unpickable rows are drawn at 38% opacity; opacity goes back to full at the end so later
    // drawing is not faded.
    p.setOpacity(enabled ? 1.0 : 0.38);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.checkBox.fill);
        p.drawRoundedRect(box, t.checkBox.radius, t.checkBox.radius);
        p.setPen(QPen(t.checkBox.check, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The check mark's three points are in box-local pixels, laid out for the 20-pixel box
        // paint passes.
        p.drawPolyline(QPolygonF({box.topLeft() + QPointF(4.5, 10.5), box.topLeft() + QPointF(8.5, 14.5),
                                  box.topLeft() + QPointF(15.5, 6.5)}));
    } else {
        p.setPen(QPen(t.onSurfaceVariant, 2));
        p.setBrush(Qt::NoBrush);
        // Inset by one pixel so the 2-pixel outline stays inside the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), t.checkBox.radius, t.checkBox.radius);
    }
    p.setOpacity(1.0);
}

// Built from fractions of b so it scales: in a 22-pixel box the top point sits 1.76 pixels below
// the top (0.08 × 22), the sides 3.3 pixels in (0.15 × 22), and the two curves mirror each other
// about the centre line.
QPainterPath shieldPath(const QRectF& b) {
    QPainterPath path;
    path.moveTo(b.center().x(), b.top() + b.height() * 0.08);
    path.lineTo(b.right() - b.width() * 0.15, b.top() + b.height() * 0.25);
    path.cubicTo(b.right() - b.width() * 0.15, b.top() + b.height() * 0.62, b.center().x() + b.width() * 0.15,
                 b.bottom() - b.height() * 0.12, b.center().x(), b.bottom() - b.height() * 0.05);
    path.cubicTo(b.center().x() - b.width() * 0.15, b.bottom() - b.height() * 0.12,
                 b.left() + b.width() * 0.15, b.top() + b.height() * 0.62, b.left() + b.width() * 0.15,
                 b.top() + b.height() * 0.25);
    path.closeSubpath();
    return path;
}

}  // namespace

QRect MemberRowDelegate::avatarRect(const QRect& row) const {
    // The 20-pixel check box plus a 14-pixel gap shift the avatar right: with a box the avatar
    // starts 16 + 34 = 50 pixels in, without it 16; vertically it is centred, (60 - 40) / 2 = 10
    // pixels from the top.
    const int left = row.left() + kPadH + (_checkBox ? 20 + 14 : 0);
    return {left, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar};
}

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row is the same height, which matches the uniform item sizes the pane sets on the
    // list.
    return {option.rect.width(), kRowHeight};
}

void MemberRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const MemberListModel*>(index.model());
    // Rows are read through memberAt, so index.row is a shown row; any other model or row paints
    // nothing.
    const GroupMemberSimpleInfo* m = model != nullptr ? model->memberAt(index.row()) : nullptr;
    if (m == nullptr) {
        return;
    }
    const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, t.surface);
    const bool selected = index.data(MemberListModel::SelectedRole).toBool();
    const bool selectable = index.data(MemberListModel::SelectableRole).toBool();
    // The selection tint shows only in check-box mode; there hover is also skipped for rows that
    // cannot be picked.
    if (_checkBox && selected) {
        QColor c = t.primaryContainer;
        c.setAlphaF(0.3f);
        painter->fillRect(r, c);
    } else if ((option.state & QStyle::State_MouseOver) && (!_checkBox || selectable)) {
        QColor c = t.onSurface;
        c.setAlphaF(0.04f);
        painter->fillRect(r, c);
    }
    if (_checkBox) {
        paintCheckBox(*painter, QRectF(r.left() + kPadH, r.center().y() - 10, 20, 20), selected, selectable,
                      t);
    }
    const QRect lead = avatarRect(r);
    AvatarPainter::paint(*painter, lead, m->avatarUrl, m->userId, m->displayName(), false, t.surface,
                         t.secondary);
    const bool admin = m->isAdmin();
    if (_shield && admin) {
        // A 16-pixel badge straddling the avatar's lower-right edge; the surface-coloured ring
        // sets it off from the image.
        const QRectF badge(lead.right() - 13, lead.bottom() - 13, 16, 16);
        painter->setPen(QPen(t.surface, 1.5));
        painter->setBrush(t.primary);
        painter->drawEllipse(badge);
        painter->setPen(Qt::NoPen);
        painter->setBrush(t.onPrimary);
        painter->drawPath(shieldPath(badge.adjusted(3.5, 3, -3.5, -3)));
    }
    // QRect::right is one short of the far edge, hence the + 1; with a check box the text starts
    // at 50 + 40 + 14 = 104.
    const int textLeft = lead.right() + 1 + 14;
    int right = r.right() - kPadH;
    if (_shield) {
        // A 22-pixel box at the right padding; busy takes precedence over the admin look, and
        // right then moves 30 left to keep the text clear of the box plus an 8-pixel gap.
        const QRectF box(right - 22, r.center().y() - 11, 22, 22);
        if (index.data(MemberListModel::BusyRole).toBool()) {
            QPen pen(t.primary, 2.2);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and sweeps
            // 270 degrees clockwise, leaving a quarter open.
            painter->drawArc(box.adjusted(3, 3, -3, -3), 90 * 16, -270 * 16);
        } else if (admin) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(t.primary);
            painter->drawPath(shieldPath(box));
        } else {
            QColor faint = t.onSurfaceVariant;
            faint.setAlphaF(0.5f);
            painter->setPen(QPen(faint, 1.6));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(shieldPath(box));
        }
        right -= 30;
    }
    QString role;
    // At most one second line: the user id wins over owner, and owner over admin.
    if (_userId) {
        role = m->userId;
    } else if (_nameOwner && m->isOwner()) {
        role = l10n().owner();
    } else if (_nameAdmin && admin) {
        role = l10n().admin();
    }
    TextStyle name = t.bodyLarge;
    name.weight = 500;
    name.color = t.onSurface;
    painter->setFont(name.font());
    painter->setPen(name.color);
    const QRect nameRect(textLeft, role.isEmpty() ? r.top() : r.top() + 10, right - textLeft,
                         role.isEmpty() ? r.height() : 22);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(m->displayName(), Qt::ElideRight, nameRect.width()));
    if (!role.isEmpty()) {
        TextStyle sub = t.bodySmall;
        sub.color = _userId ? t.onSurfaceVariant : t.primary;
        painter->setFont(sub.font());
        painter->setPen(sub.color);
        const QRect subRect(textLeft, r.top() + 32, right - textLeft, 18);
        painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(role, Qt::ElideMiddle, subRect.width()));
    }
    // A divider under every row but the last, starting at the text column; + 0.5 puts the line on
    // a pixel centre.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(t.divider.color, t.divider.thickness));
        painter->drawLine(QPointF(textLeft, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    painter->restore();
}
