/*
 * Paints one row of a UserListModel for each index. The footer row is drawn as a progress arc.
 * Every other row shows an avatar or a checkbox, the name (with the user id below it in two-line
 * mode), an optional trailing chevron or action label, and a divider line. All rows share the
 * fixed height kRowHeight.
 */
#include "widgets/contacts/user_row_delegate.h"

#include <QPainter>

#include "theme/theme.h"
#include "widgets/avatar_painter.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/contacts/user_list_model.h"

void UserRowDelegate::setTrailing(Trailing trailing, const QString& actionLabel) {
    _trailing = trailing;
    // Neither value triggers a repaint here; they are read by paint.
    _actionLabel = actionLabel;
}

QRect UserRowDelegate::actionRect(const QRect& row) const {
    const int w = 88;
    // The action area is an 88×32 box aligned to the right padding and centred vertically; for a
    // 64-px row, its top is at row.top() + 16.
    return {row.right() - kPadH - w + 1, row.top() + (row.height() - 32) / 2, w, 32};
}

QRect UserRowDelegate::avatarRect(const QRect& row) {
    return {row.left() + kPadH, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar};
}

QSize UserRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void UserRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // If the model is not a UserListModel, the cast yields null, u becomes null, and the row is
    // painted as the progress row.
    const auto* model = qobject_cast<const UserListModel*>(index.model());
    const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, t.surface);
    const UserSimpleInfo* u = model != nullptr ? model->userAt(index.row()) : nullptr;
    if (u == nullptr) {
        // The progress row: a quarter arc.
        QPen pen(t.primary, 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // Angles are in 1/16 of a degree: the arc starts at the top and sweeps 270° clockwise,
        // centred in a 22-px square.
        painter->drawArc(QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), 90 * 16, -270 * 16);
        painter->restore();
        return;
    }
    const bool selected = index.data(UserListModel::SelectedRole).toBool();
    // The selection tint appears only in selection mode; otherwise a hovered row gets a 4% tint.
    if (_selectionMode && selected) {
        QColor c = t.primaryContainer;
        c.setAlphaF(0.3f);
        painter->fillRect(r, c);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor c = t.onSurface;
        c.setAlphaF(0.04f);
        painter->fillRect(r, c);
    }
    const QRect lead = avatarRect(r);
    if (_selectionMode) {
        // The 20-px checkbox is centred where the avatar would be, so the text column lines up in
        // both modes.
        const QRectF box(lead.center().x() - 10, lead.center().y() - 10, 20, 20);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(t.checkBox.fill);
            painter->drawRoundedRect(box, t.checkBox.radius, t.checkBox.radius);
            painter->setPen(QPen(t.checkBox.check, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPolyline(
                QPolygonF({box.topLeft() + QPointF(4.5, 10.5), box.topLeft() + QPointF(8.5, 14.5),
                           box.topLeft() + QPointF(15.5, 6.5)}));
        } else {
            painter->setPen(QPen(t.onSurfaceVariant, 2));
            painter->setBrush(Qt::NoBrush);
            // The outline is inset by 1 so the 2-px pen stays inside the 20-px box.
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), t.checkBox.radius, t.checkBox.radius);
        }
    } else {
        AvatarPainter::paint(*painter, lead, u->avatarUrl, u->userId, u->displayName(), false, t.surface,
                             t.secondary);
    }
    const int textLeft = lead.right() + 1 + 14;
    int right = r.right() - kPadH;
    // Trailing items appear only outside selection mode, and each one pulls in the right edge of
    // the text: the chevron takes 18 px plus an 8-px gap.
    if (!_selectionMode && _trailing == Trailing::Chevron) {
        ContactsIcons::paint(*painter, ContactsIcon::Chevron, QRectF(right - 18, r.center().y() - 9, 18, 18),
                             t.onSurfaceVariant);
        right -= 26;
    } else if (!_selectionMode && _trailing == Trailing::Action) {
        const QRect a = actionRect(r);
        TextStyle s = t.labelLarge;
        s.size = 13;
        s.color = t.error;
        painter->setFont(s.font());
        painter->setPen(s.color);
        painter->drawText(a, Qt::AlignCenter, _actionLabel);
        // The name stops 8 px before the action label.
        right = a.left() - 8;
    }
    TextStyle name = t.bodyLarge;
    name.weight = 500;
    name.color = t.onSurface;
    painter->setFont(name.font());
    painter->setPen(name.color);
    // Two lines are used when ids are shown outside selection mode: the name in a 22-px band from
    // top + 12, and the id in an 18-px band from top + 34. When ids are shown, the title prefers
    // the nickname.
    const bool twoLines = _showsId && !_selectionMode;
    const QString title =
        _showsId ? (u->nickname.isEmpty() ? u->displayName() : u->nickname) : u->displayName();
    const QRect nameRect(textLeft, twoLines ? r.top() + 12 : r.top(), right - textLeft,
                         twoLines ? 22 : r.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, nameRect.width()));
    if (twoLines) {
        TextStyle sub = t.bodySmall;
        sub.color = t.onSurfaceVariant;
        painter->setFont(sub.font());
        painter->setPen(sub.color);
        const QRect idRect(textLeft, r.top() + 34, right - textLeft, 18);
        painter->drawText(idRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(u->userId, Qt::ElideRight, idRect.width()));
    }
    // The thin divider between rows.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(t.divider.color, t.divider.thickness));
        // Adding 0.5 centres the line on the row's last pixel. The line starts at the text column,
        // so it does not run under the avatar.
        painter->drawLine(QPointF(textLeft, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    painter->restore();
}
